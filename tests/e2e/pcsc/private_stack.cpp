#include "private_stack.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <winscard.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "support/example_image.h"

extern char** environ;

namespace varkel::test {

namespace {

// Prints errno, so call it straight after the failed call or set errno first, as the root check
// does.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "private PC/SC stack: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// A new network namespace starts with lo down, and connections to vpcd's ports over loopback would
// fail until it is up.
void BringLoopbackUp() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket for lo");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) Fail("reading the flags of lo");
  request.ifr_flags |= IFF_UP;
  if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) Fail("bringing lo up");
  close(fd);
}

// The vpcd driver as the installed vsmartcard-vpcd names it.
std::string VpcdDriver() {
  for (const auto& entry : fs::directory_iterator("/etc/reader.conf.d")) {
    std::ifstream conf(entry.path());
    std::string key, value;
    while (conf >> key) {
      std::getline(conf, value);
      // Drops the blanks after the key, so "LIBPATH  /x/vpcd" gives "/x/vpcd"; a value of blanks
      // alone becomes empty.
      value.erase(0, value.find_first_not_of(" \t"));
      if (key == "LIBPATH" && value.find("vpcd") != std::string::npos) return value;
    }
  }
  throw std::runtime_error("no vpcd driver in /etc/reader.conf.d (is vsmartcard-vpcd installed?)");
}

// Any failure gives an empty list, which Start takes as not ready yet and asks again.
std::vector<std::string> ListReaders() {
  SCARDCONTEXT context;
  if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
    return {};
  }
  std::vector<std::string> names;
  char list[4096];
  DWORD size = sizeof list;
  if (SCardListReaders(context, nullptr, list, &size) == SCARD_S_SUCCESS) {
    // The names come as a multi-string, "A\0B\0\0": each step skips a name and its terminator, and
    // an empty name ends the list.
    for (const char* name = list; *name; name += std::strlen(name) + 1) names.emplace_back(name);
  }
  SCardReleaseContext(context);
  return names;
}

}  // namespace

void EnterPrivateStack() {
  if (geteuid() != 0) {
    std::fprintf(stderr,
                 "private PC/SC stack: skipped: it mounts and starts a pcscd of its own, which "
                 "needs root (as root: ctest --preset default -L pcsc-e2e)\n");
    std::exit(kSkippedForWantOfRoot);
  }
  if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) Fail("unshare of the mount and network namespaces");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Fail("making / private");
  if (mkdir("/run/pcscd", 0755) != 0 && errno != EEXIST) Fail("mkdir /run/pcscd");
  if (mount("tmpfs", "/run/pcscd", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
    Fail("mounting a tmpfs on /run/pcscd");
  }
  BringLoopbackUp();
}

fs::path BinDir() {
  return fs::read_symlink("/proc/self/exe").parent_path();
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "varkel-pcsc-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// The program as PATH finds it, resolved before the fork.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/sbin:/usr/bin:/sbin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  throw std::runtime_error(name + " is not on PATH");
}

// Builds the argument and environment arrays before the fork, because the child must not allocate
// memory between fork and execve.
Child::Child(const std::vector<std::string>& argv, const fs::path& output,
             const std::vector<std::string>& env) {
  const std::string program = FindProgram(argv[0]);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** var = environ; *var; ++var) envText.emplace_back(*var);
  envText.insert(envText.end(), env.begin(), env.end());
  std::vector<char*> envp;
  // Pointers are taken after envText is complete; adding a string later could move the others and
  // leave them dangling.
  for (const std::string& var : envText) envp.push_back(const_cast<char*>(var.c_str()));
  envp.push_back(nullptr);
  // Appending lets restarts and several children share one log. The copies made by dup2 do not
  // carry O_CLOEXEC, so output stays open across execve.
  const int log = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls here. A test that dies takes its pcscd
    // and keys with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers a parent that dies after prctl. One that died before it shows up as
    // a changed parent id.
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(log, 1);
    dup2(log, 2);
    execve(program.c_str(), args.data(), envp.data());
    _exit(127);
  }
  close(log);
  if (pid_ < 0) throw std::runtime_error("cannot start " + argv[0]);
}

Child::Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // Ends and reaps the old child first, or its id would be overwritten and the process left
    // behind.
    Stop();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

Child::~Child() {
  Stop();
}

// A call that finds the child ended also reaps it, so its exit status is used up and a later Stop
// returns 0.
bool Child::running() {
  return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
}

// Polls every 2 ms until the grace period is over, then kills and waits without a limit. The
// result is the raw wait status: 0 for exit code 0, but 15 for a child that SIGTERM itself ended.
int Child::Stop(std::chrono::milliseconds grace) {
  // Guards kill as well: an id of -1 would signal every process it may reach, and 0 the whole
  // process group.
  if (pid_ <= 0) return 0;
  kill(pid_, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  pid_ = -1;
  return status;
}

std::string VpcdReader::Slot(int slot) const {
  return name + " 00 0" + std::to_string(slot);
}

Pcscd::Pcscd(const fs::path& dir, std::vector<VpcdReader> readers)
    : dir_(dir), readers_(std::move(readers)) {
  const std::string driver = VpcdDriver();
  fs::create_directories(dir_ / "reader.conf.d");
  for (size_t i = 0; i < readers_.size(); ++i) {
    std::ofstream conf(dir_ / "reader.conf.d" / ("vpcd-" + std::to_string(i)));
    conf << "FRIENDLYNAME \"" << readers_[i].name << "\"\n"
         << "DEVICENAME /dev/null:" << readers_[i].port << "\n"
         << "LIBPATH " << driver << "\n"
         << "CHANNELID " << readers_[i].port << "\n";
  }
}

Pcscd::~Pcscd() {
  Stop();
}

void Pcscd::Start() {
  // --debug: the log names each client's commands, which StateWaits counts.
  process_ = Child(
      {"pcscd", "--foreground", "--debug", "--config", (dir_ / "reader.conf.d").string()}, log());
  std::set<std::string> wanted;
  for (const VpcdReader& reader : readers_) {
    wanted.insert(reader.Slot(0));
    wanted.insert(reader.Slot(1));
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto names = ListReaders();
    if (std::set<std::string>(names.begin(), names.end()) == wanted) return;
    if (!process_.running()) throw std::runtime_error("pcscd ended; see " + log().string());
    std::this_thread::sleep_for(10ms);
  }
  throw std::runtime_error("pcscd did not list its readers in time; see " + log().string());
}

void Pcscd::Stop() {
  process_.Stop();
  // A pcscd that was killed leaves its socket behind.
  std::error_code ignored;
  fs::remove("/run/pcscd/pcscd.comm", ignored);
}

int Pcscd::StateWaits() const {
  std::ifstream in(log());
  int waits = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("Received command: CMD_WAIT_READER_STATE_CHANGE") != std::string::npos) ++waits;
  }
  return waits;
}

// Counts the descriptors of pcscd that link to "socket:[INODE]" with an inode from the Unix socket
// table. Needs a started pcscd, since its /proc folder is read.
int Pcscd::ClientConnections() const {
  std::set<std::string> unixSockets;
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string field;
    // Seven reads leave the seventh column, the inode, in field.
    for (int i = 0; i < 7 && fields >> field; ++i) {
    }
    unixSockets.insert("socket:[" + field + "]");
  }
  int count = 0;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid()) + "/fd")) {
    std::error_code error;
    auto target = fs::read_symlink(fd.path(), error);
    // A descriptor can close between the listing and the readlink; it is then left out.
    if (!error && unixSockets.contains(target.string())) ++count;
  }
  return count - 1;  // the listening socket
}

fs::path WriteImage(const fs::path& file, const std::string& json) {
  // The temporary stream closes at the end of this statement, so the content is written before a
  // reader gets the path.
  std::ofstream(file) << json;
  return file;
}

fs::path WriteAliceImage(const fs::path& dir, const std::string& fileName) {
  return WriteImage(dir / fileName, test::kExampleImage);
}

VirtualKey::VirtualKey(const fs::path& image, uint16_t port, const fs::path& log)
    : process_(
          {(BinDir() / "varkel-vcard").string(), "--port", std::to_string(port), image.string()},
          log) {}

// A mute card is in the reader but does not respond, so it does not count as present. Absence
// needs the empty flag itself; an unavailable reader is not enough.
bool WaitForKey(const std::string& reader, bool present, std::chrono::milliseconds timeout) {
  return WaitForReader(reader, timeout, [&](DWORD state) {
    return present ? (state & SCARD_STATE_PRESENT) && !(state & SCARD_STATE_MUTE)
                   : (state & SCARD_STATE_EMPTY) != 0;
  });
}

// The count is the high half of the state: 0x00030022 gives 3. The first report is accepted
// whatever it holds, and 0 is returned if none comes.
uint32_t KeyEventCount(const std::string& reader) {
  uint32_t count = 0;
  WaitForReader(reader, 1s, [&](DWORD state) {
    count = static_cast<uint32_t>(state >> 16);
    return true;
  });
  return count;
}

bool WaitForKeyEventCount(const std::string& reader, uint32_t count,
                          std::chrono::milliseconds timeout) {
  return WaitForReader(reader, timeout, [&](DWORD state) { return (state >> 16) >= count; });
}

bool WaitForReader(const std::string& reader, std::chrono::milliseconds timeout,
                   const std::function<bool(unsigned long)>& reached) {
  SCARDCONTEXT context;
  if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
    return false;
  }
  SCARD_READERSTATE state{};
  state.szReader = reader.c_str();
  // Unaware makes the first call report the current state at once instead of waiting for a change.
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool done = false;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    LONG result = SCardGetStatusChange(context, 100, &state, 1);
    // A timeout just means nothing changed within 100 ms; other errors end the wait with false.
    if (result != SCARD_S_SUCCESS && result != SCARD_E_TIMEOUT) break;
    done = reached(state.dwEventState);
    // Handing back the state just seen makes the next call block until something differs from it.
    state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
  }
  SCardReleaseContext(context);
  return done;
}

}  // namespace varkel::test
