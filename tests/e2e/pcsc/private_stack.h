// A PC/SC stack of the test's own: a private mount namespace with its own
// /run/pcscd (pcscd 1.9.9 ignores PCSCLITE_CSOCK_NAME, only the client reads
// it), a private network namespace so vpcd's ports never clash with another
// pcscd or another test, a pcscd whose readers are vpcd slots configured by a
// reader.conf.d folder of the test's, and varkel-vcard keys behind them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace varkel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The exit status of a run without root, which ctest counts as skipped
// (VARKEL_SKIPPED_WITHOUT_ROOT in tests/CMakeLists.txt).
inline constexpr int kSkippedForWantOfRoot = 77;

// Enters the private namespaces; exits loudly when it cannot, and with
// kSkippedForWantOfRoot, saying why, when not root. Called first thing in
// main, while the process has one thread.
void EnterPrivateStack();

// Where the built programs and libraries are: beside the test binary.
fs::path BinDir();

// A temporary folder, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A child process; killed (SIGTERM, then SIGKILL) and reaped when dropped.
class Child {
 public:
  Child() = default;
  // argv[0] is looked up on PATH unless it holds a slash.
  Child(const std::vector<std::string>& argv, const fs::path& output,
        const std::vector<std::string>& env = {});
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  ~Child();
  pid_t pid() const { return pid_; }
  bool running();
  // Ends it with SIGTERM and returns its wait status.
  int Stop(std::chrono::milliseconds grace = 5s);

 private:
  pid_t pid_ = -1;
};

// Text of the vpcd reader.conf entries: slots "NAME 00 00" on port and
// "NAME 00 01" on port + 1.
struct VpcdReader {
  std::string name;
  uint16_t port;
  std::string Slot(int slot) const;
};

class Pcscd {
 public:
  // Writes a reader.conf.d folder with the readers into dir.
  Pcscd(const fs::path& dir, std::vector<VpcdReader> readers);
  ~Pcscd();
  // Starts pcscd and returns once it lists every slot.
  void Start();
  void Stop();
  pid_t pid() const { return process_.pid(); }
  const std::vector<VpcdReader>& readers() const { return readers_; }
  fs::path log() const { return dir_ / "pcscd.log"; }
  // Client connections that pcscd holds now.
  int ClientConnections() const;
  // How often a client has asked this pcscd to wait for a change of its
  // readers: a client asks once it has taken its look at them.
  int StateWaits() const;

 private:
  fs::path dir_;
  std::vector<VpcdReader> readers_;
  Child process_;
};

// A token image file: the example card of type 2, user PIN 1234, SO PIN
// 12345678, user name Alice, key file 00112233...EEFF.
fs::path WriteAliceImage(const fs::path& dir, const std::string& fileName = "alice.json");
fs::path WriteImage(const fs::path& file, const std::string& json);

// A simulated key behind vpcd: varkel-vcard connected to the port; its
// exit is the key's removal.
class VirtualKey {
 public:
  VirtualKey(const fs::path& image, uint16_t port, const fs::path& log);
  // Pulls the key: ends varkel-vcard; its exit status.
  int Pull() { return process_.Stop(); }

 private:
  Child process_;
};

// Waits (bounded) until pcscd reports the reader with a key or without.
bool WaitForKey(const std::string& reader, bool present, std::chrono::milliseconds timeout = 10s);
// pcscd counts the insertions and removals it has seen in each reader.
uint32_t KeyEventCount(const std::string& reader);
bool WaitForKeyEventCount(const std::string& reader, uint32_t count,
                          std::chrono::milliseconds timeout = 10s);
// Waits (bounded) until reached(the reader's state) holds.
bool WaitForReader(const std::string& reader, std::chrono::milliseconds timeout,
                   const std::function<bool(unsigned long)>& reached);

}  // namespace varkel::test
