// The Windows device library (Ombrel.dll) under Wine against the real pcscd
// and varkel-vcard: its winscard calls cross the test bridge to pcsc-lite.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <winscard.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "bridge_server.h"
#include "private_stack.h"

// Drives the library from a separate Wine process and compares its answers with the state of a
// private pcscd and its virtual keys. A test writes one command line to the agent; a reader thread
// sorts the agent's output into answers and events, two queues under one mutex. Answers carry no
// id, so they match commands by order alone, one at a time. The bridge must have its port before
// an agent starts, since the port travels in the child's environment.
extern char** environ;

namespace varkel::test {
namespace {

// A missing variable is recorded as a failure but does not stop the test; the caller goes on with
// an empty string.
std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  if (!value) ADD_FAILURE() << name << " is not set (the win32 tests set it)";
  return value ? value : "";
}

// pell_agent.exe under wine-run, one command a line.
class Agent {
 public:
  explicit Agent(uint16_t bridgePort) {
    int in[2], out[2];
    // Close-on-exec leaves the child only the copies dup2 makes on 0 and 1. If it inherited the
    // write end of its own input, closing input_ would never give it an end of file.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::string wineRun = Setting("VARKEL_WINE_RUN"), agent = Setting("VARKEL_PELL_AGENT"),
                library = Setting("VARKEL_PELL_LIBRARY");
    // These go ahead of the inherited variables, so a lookup from the front finds them before a
    // duplicate.
    std::vector<std::string> env{"VARKEL_SCARD_BRIDGE=" + std::to_string(bridgePort),
                                 "WINEDLLOVERRIDES=winscard=n"};
    for (char** each = environ; *each; ++each) env.emplace_back(*each);
    // The pointers aim into env and the three strings, so env must be complete by now: growing it
    // later could move them. This is done before fork because the child of a threaded process may
    // not allocate.
    std::vector<char*> envp, argv;
    for (std::string& each : env) envp.push_back(each.data());
    envp.push_back(nullptr);
    for (std::string* each : {&wineRun, &agent, &library}) argv.push_back(each->data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execve(argv[0], argv.data(), envp.data());
      // _exit skips the exit handlers and stdio buffers copied from the parent.
      _exit(127);
    }
    close(in[0]);
    // While this end stayed open here, Read would never see the end of the output and the join in
    // the destructor would hang.
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    reader_ = std::thread(&Agent::Read, this);
    // The agent's first line is taken off the queue here, or it would pass for the answer to the
    // first command.
    EXPECT_TRUE(Next(lines_, 120s).has_value()) << "the agent did not start";
  }

  ~Agent() {
    close(input_);  // the agent ends at the end of its input
    int status = 0;
    // 1200 rounds of 50 ms give the agent about 60 seconds. Once this loop has reaped it, the next
    // waitpid returns -1, not 0, and the kill is skipped.
    for (int i = 0; i < 1200 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(50ms);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, &status, 0);
      ADD_FAILURE() << "the agent did not end";
    }
    reader_.join();
    // Closed only after the join, as the reader uses this descriptor until it ends.
    close(output_);
  }

  // The answer line after "= ".
  std::string Line(const std::string& command) {
    std::string line = command + "\n";
    EXPECT_EQ(write(input_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::optional<std::string> answer = Next(lines_, 60s);
    EXPECT_TRUE(answer.has_value()) << "no answer to " << command;
    return answer.value_or("= ").substr(2);
  }
  // Its fields.
  std::vector<std::string> Call(const std::string& command) {
    std::vector<std::string> fields;
    std::istringstream words(Line(command));
    for (std::string word; words >> word;) fields.push_back(word);
    return fields;
  }
  uint32_t Result(const std::string& command) {
    auto fields = Call(command);
    // Read as decimal: 2148532236 is 0x8010000C, SCARD_E_NO_SMARTCARD. A missing answer gives
    // 0xFFFFFFFF, which no check for 0 accepts.
    return fields.empty() ? 0xFFFFFFFF : static_cast<uint32_t>(std::stoul(fields[0]));
  }
  std::optional<std::string> Event(std::chrono::milliseconds timeout = 20s) {
    return Next(events_, timeout);
  }

 private:
  void Read() {
    std::string pending;
    char buffer[4096];
    for (;;) {
      ssize_t got = read(output_, buffer, sizeof buffer);
      if (got <= 0) break;
      pending.append(buffer, static_cast<size_t>(got));
      // A read can end inside a line: "= 0\n! Var" queues "= 0" and keeps "! Var" until the rest
      // comes.
      for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        std::string line = pending.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::lock_guard lock(mutex_);
        if (line.rfind("! ", 0) == 0)
          events_.push_back(line.substr(2));
        else
          lines_.push_back(line);
        arrived_.notify_all();
      }
    }
  }
  std::optional<std::string> Next(std::deque<std::string>& queue,
                                  std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a line that came earlier is returned at once.
    if (!arrived_.wait_for(lock, timeout, [&] { return !queue.empty(); })) return std::nullopt;
    std::string line = queue.front();
    queue.pop_front();
    return line;
  }

  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> lines_, events_;
};

class WineStack : public ::testing::Test {
 protected:
  static constexpr uint16_t kPort = 35963;
  WineStack() : pcscd_(dir_.path(), {{"Varkel Test", kPort}}) {}
  void SetUp() override { pcscd_.Start(); }

  VirtualKey Insert() {
    VirtualKey key(WriteAliceImage(dir_.path()), kPort, dir_.path() / "vcard.log");
    EXPECT_TRUE(WaitForKey(reader_, true)) << "the key did not come";
    return key;
  }

  // pcscd_ is built from this path, and destruction runs in reverse, so the folder outlives the
  // daemon.
  TempDir dir_;
  Pcscd pcscd_;
  bridge::BridgeServer bridge_;
  const std::string reader_ = "Varkel Test 00 00";
  const std::string emptyReader_ = "Varkel Test 00 01";
};

TEST_F(WineStack, EveryCallOfTheLibrary) {
  Agent agent(bridge_.port());
  EXPECT_EQ(agent.Line("list"), "0 " + reader_ + "|" + emptyReader_ + "|");
  EXPECT_EQ(agent.Call("state " + reader_), (std::vector<std::string>{"0", "0"}));
  VirtualKey key = Insert();
  EXPECT_EQ(agent.Call("state " + reader_), (std::vector<std::string>{"0", "32"}));
  EXPECT_EQ(agent.Call("state " + emptyReader_), (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(agent.Result("state No Such Reader 00 00"), uint32_t(SCARD_E_UNKNOWN_READER));
  EXPECT_EQ(agent.Result("connect " + emptyReader_), uint32_t(SCARD_E_NO_SMARTCARD));

  auto connected = agent.Call("connect " + reader_);
  ASSERT_EQ(connected.size(), 2u);
  ASSERT_EQ(connected[0], "0");
  const std::string& card = connected[1];
  EXPECT_EQ(agent.Call("atr " + card),
            (std::vector<std::string>{"0", "3B6F00000120101112131415161718191A1B1C"}));
  EXPECT_EQ(agent.Call("transmit " + card + " 00A4020002FF02"),
            (std::vector<std::string>{"0", "9000"}));
  // Reads from the file selected just before, so the order counts; Le 07 asks for the seven bytes
  // expected here.
  EXPECT_EQ(agent.Call("transmit " + card + " 00B0000007"),
            (std::vector<std::string>{"0", "9000", "0005416C696365"}));
  EXPECT_EQ(agent.Result("disconnect " + card), 0u);
  EXPECT_EQ(agent.Result("transmit " + card + " 00B0000007"), uint32_t(SCARD_E_INVALID_HANDLE));
}

TEST_F(WineStack, InsertionsAndRemovalsReachTheWaiter) {
  Agent agent(bridge_.port());
  ASSERT_EQ(agent.Result("monitor"), 0u);  // the watcher has had its first look at the readers
  VirtualKey key = Insert();
  EXPECT_EQ(agent.Event(), reader_ + "|1");
  EXPECT_EQ(key.Pull(), 0);
  EXPECT_EQ(agent.Event(), reader_ + "|2");
}

TEST_F(WineStack, APcscdRestartIsOutlived) {
  Agent agent(bridge_.port());
  ASSERT_EQ(agent.Result("monitor"), 0u);
  // Makes the library use its context before the restart, so that the later call meets a stale
  // one.
  EXPECT_EQ(agent.Result("state " + reader_), 0u);
  pcscd_.Stop();
  pcscd_.Start();
  // Both the shared context and the watcher's are made anew.
  EXPECT_EQ(agent.Call("state " + reader_), (std::vector<std::string>{"0", "0"}));
  VirtualKey key = Insert();
  // Event takes the oldest entry, so a stray event raised by the restart would fail here.
  EXPECT_EQ(agent.Event(), reader_ + "|1");
}

TEST_F(WineStack, AKeyPulledMidReadFailsTheCallNotTheLibrary) {
  Agent agent(bridge_.port());
  std::optional<VirtualKey> key = Insert();
  auto connected = agent.Call("connect " + reader_);
  ASSERT_EQ(connected.size(), 2u);
  EXPECT_EQ(key->Pull(), 0);
  ASSERT_TRUE(WaitForKey(reader_, false));
  EXPECT_NE(agent.Result("transmit " + connected[1] + " 00B0000007"), 0u);
  // emplace destroys the pulled key before building the next, so two never exist on one port.
  key.emplace(WriteAliceImage(dir_.path()), kPort, dir_.path() / "vcard.log");
  ASSERT_TRUE(WaitForKey(reader_, true));
  auto again = agent.Call("connect " + reader_);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(agent.Call("transmit " + again[1] + " 00A4020002FF02"),
            (std::vector<std::string>{"0", "9000"}));
}

}  // namespace
}  // namespace varkel::test
