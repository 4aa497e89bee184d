// The control through `varkel session --device pcsc`, against the real pcscd
// with keys behind vpcd, and the same calls through the simulated key.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <thread>

#include "private_stack.h"
#include "session_page.h"
#include "short_lived_key.h"

namespace varkel::test {
namespace {

using boost::json::array;

// One call with its arguments, such as OpenDevice[0], and its result. Equality lets two whole runs
// be compared, and the stream operator makes a mismatch readable in the test output.
struct Step {
  std::string call;
  std::string result;
  bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Step& step) {
  return out << step.call << " -> \"" << step.result << "\"";
}

// Every method, in an order that goes through a whole card session.
std::vector<Step> RunMethodSet(SessionPage& page) {
  std::vector<Step> steps;
  auto call = [&](const std::string& method, const array& args = {}) {
    std::string result = page.Call(method, args);
    steps.push_back({method + boost::json::serialize(args), result});
    return result;
  };
  call("GetLibVersion");
  call("GetDevState", {""});
  call("OpenDevice", {0});
  call("GetUserName", {0});
  call("ReadFileEx");
  call("OrvSHA1", {"abc", 3});
  // The result is fed to the next call, which has 1 as its third argument and must give the 16 hex
  // digits back. This is step 6, counted from 0.
  const std::string cipher = call("OrvCrypt", {0, 0, 0, "0123456789ABCDEF", 16});
  call("OrvCrypt", {0, 0, 1, cipher, 16});
  call("VerifyUserPin", {0, "1234"});
  call("VerifyUserPin", {0, "9999"});
  call("ChangeUserPin", {0, "1234", "4321"});
  call("VerifyUserPin", {0, "4321"});
  // A wrong SO PIN has to fail and leave 4321 in force. The right one then sets the user PIN back
  // to 1234, which the next step verifies.
  call("UnLockUserPin", {"00000000", "1111"});
  call("UnLockUserPin", {"12345678", "1234"});
  call("VerifyUserPin", {0, "1234"});
  call("CloseDevice", {0});
  call("StartMonitor", {""});
  return steps;
}

// Each test gets a fresh folder and pcscd. dir_ is declared before pcscd_, so the daemon is
// stopped before the folder with its configuration and log is removed.
class SessionStack : public ::testing::Test {
 protected:
  static constexpr uint16_t kPort = 35963;

  void SetUp() override { pcscd_.Start(); }

  // The caller has to keep the returned key: dropping it ends varkel-vcard and so removes the key.
  VirtualKey Insert(const fs::path& image) {
    VirtualKey key(image, kPort, dir_.path() / "vcard.log");
    EXPECT_TRUE(WaitForKey(reader_, true)) << "the key did not come";
    return key;
  }
  // Once the session's device library watches with its own context, a key
  // that comes is an event for it.
  void WaitForMonitor(int connectionsBefore) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (pcscd_.ClientConnections() <= connectionsBefore &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    // The connection shows up before the watch on it begins, so this leaves a little time for
    // that.
    std::this_thread::sleep_for(50ms);
  }
  fs::path Log() const { return dir_.path() / "session.log"; }

  TempDir dir_;
  Pcscd pcscd_{dir_.path(), {{"Varkel Test", kPort}}};
  const std::string reader_ = "Varkel Test 00 00";
};

TEST_F(SessionStack, EveryMethodGivesTheSameStringsThroughPcscdAsThroughTheSimulatedKey) {
  std::vector<Step> throughPcscd;
  {
    VirtualKey key = Insert(WriteAliceImage(dir_.path(), "pcsc.json"));
    SessionPage page("pcsc", Log());
    throughPcscd = RunMethodSet(page);
    EXPECT_EQ(page.End(), 0);  // its monitor thread still waits in the library
  }
  const std::vector<std::string> expected = {
      "1.0.0.3",
      "1",
      "1",  // the first handle of the session
      "Alice",
      "00112233445566778899AABBCCDDEEFF",
      "A9993E364706816ABA3E25717850C26C9CD0D89D",
      throughPcscd[6].result,  // checked by the round trip below
      "0123456789ABCDEF",
      "1",
      "0",
      "S_OK",
      "1",
      "S_FALSE",
      "S_OK",
      "1",
      "",
      "",
  };
  ASSERT_EQ(throughPcscd.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(throughPcscd[i].result, expected[i]) << throughPcscd[i].call;
  }
  EXPECT_EQ(throughPcscd[6].result.size(), 16u);

  const fs::path simDir = dir_.path() / "sim";
  fs::create_directories(simDir);
  const std::string simEnv = "VARKEL_SIM_DIR=" + simDir.string();
  Child insert({(BinDir() / "varkel").string(), "token", "insert",
                WriteAliceImage(dir_.path(), "sim.json").string()},
               Log(), {simEnv});
  for (int i = 0; i < 500 && insert.running(); ++i) std::this_thread::sleep_for(10ms);
  SessionPage simPage("sim", Log(), {simEnv});
  EXPECT_EQ(RunMethodSet(simPage), throughPcscd);
  EXPECT_EQ(simPage.End(), 0);
}

TEST_F(SessionStack, InsertionAndRemovalReachTheDevChangeEventOfThePage) {
  const int before = pcscd_.ClientConnections();
  SessionPage page("pcsc", Log());
  ASSERT_EQ(page.Call("StartMonitor", {""}), "");
  WaitForMonitor(before);
  VirtualKey key = Insert(WriteAliceImage(dir_.path()));
  EXPECT_EQ(page.NextEvent(), (PageEvent{"insert", reader_}));
  EXPECT_EQ(page.Call("GetDevState", {""}), "1");
  EXPECT_EQ(key.Pull(), 0);
  EXPECT_EQ(page.NextEvent(), (PageEvent{"remove", reader_}));
  EXPECT_EQ(page.Call("GetDevState", {""}), "0");
  EXPECT_EQ(page.End(), 0);
}

TEST_F(SessionStack, AfterPcscdRestartsWhileMonitoringTheNextInsertionReachesThePage) {
  const int before = pcscd_.ClientConnections();
  SessionPage page("pcsc", Log());
  ASSERT_EQ(page.Call("StartMonitor", {""}), "");
  WaitForMonitor(before);
  pcscd_.Stop();
  EXPECT_EQ(page.Call("GetDevState", {""}), "FALSE");
  pcscd_.Start();
  VirtualKey key = Insert(WriteAliceImage(dir_.path()));
  EXPECT_EQ(page.NextEvent(), (PageEvent{"insert", reader_}));
  EXPECT_EQ(page.Call("GetDevState", {""}), "1");
  EXPECT_EQ(page.End(), 0);
}

TEST_F(SessionStack, AKeyPulledInTheMiddleOfAChunkedReadFailsTheMethodAndTheNextSessionWorks) {
  // A 255-byte name, read in chunks of 96 bytes (the card has no transfer size).
  const std::string name(255, 'B');
  std::string hexName = "00FF";
  for (size_t i = 0; i < name.size(); ++i) hexName += "42";
  const fs::path image = WriteImage(dir_.path() / "long.json", R"({
    "atr": "3B6F00000120101112131415161718191A1B1C", "transferSize": null,
    "getResponse": false, "files": { "FF02": ")" + hexName + R"(" }, "pins": {} })");
  SessionPage page("pcsc", Log());
  {
    // SELECT, size query, READ of the length, size query and the first
    // chunk are answered; the key is gone for the second chunk.
    ShortLivedKey shortLived(image, kPort, 5);
    ASSERT_TRUE(WaitForKey(reader_, true));
    const uint32_t events = KeyEventCount(reader_);
    EXPECT_EQ(page.Call("OpenDevice", {0}), "1");
    EXPECT_EQ(page.Call("GetUserName", {0}), "FALSE");
    EXPECT_EQ(shortLived.Gone(), vcard::ServeEnd::kStopped);
    ASSERT_TRUE(WaitForKeyEventCount(reader_, events + 1)) << "pcscd did not see the key go";
  }
  VirtualKey key = Insert(image);
  EXPECT_EQ(page.Call("OpenDevice", {0}), "2");
  EXPECT_EQ(page.Call("GetUserName", {0}), name);
  EXPECT_EQ(page.End(), 0);
}

// A page keeps two sessions of its own; the older ones it opened are ended
// without a reset, so the session in use, and what was verified on the card,
// go on as if nothing had been closed.
TEST_F(SessionStack, APageThatOpensAgainAndAgainKeepsUsingItsSession) {
  VirtualKey key = Insert(WriteAliceImage(dir_.path()));
  SessionPage page("pcsc", Log());
  EXPECT_EQ(page.Call("OpenDevice", {0}), "1");
  EXPECT_EQ(page.Call("VerifyUserPin", {0, "1234"}), "1");
  for (const char* handle : {"2", "3", "4"}) EXPECT_EQ(page.Call("OpenDevice", {0}), handle);
  EXPECT_EQ(page.Call("GetUserName", {0}), "Alice");
  EXPECT_EQ(page.Call("ReadFileEx"), "00112233445566778899AABBCCDDEEFF");
}

// Page loads that never call CloseDevice, each a page of one running host:
// they used up the sessions for every program until the host ended (pcscd
// takes 200 a reader, the simulated key 1024).
TEST_F(SessionStack, PagesThatNeverCloseTheirSessionsLeaveTheKeyToTheNext) {
  VirtualKey key = Insert(WriteAliceImage(dir_.path()));
  const fs::path simDir = dir_.path() / "sim";
  fs::create_directories(simDir);
  const std::string simEnv = "VARKEL_SIM_DIR=" + simDir.string();
  Child insert({(BinDir() / "varkel").string(), "token", "insert",
                WriteAliceImage(dir_.path(), "sim.json").string()},
               Log(), {simEnv});
  for (int i = 0; i < 500 && insert.running(); ++i) std::this_thread::sleep_for(10ms);
  const struct {
    const char* device;
    int loads;
  } cases[] = {{"pcsc", 250}, {"sim", 1100}};
  for (const auto& c : cases) {
    const fs::path log = dir_.path() / (std::string(c.device) + "-host.log");
    Child host({(BinDir() / "varkel-host").string(), "--device", c.device}, log,
               {"XDG_CONFIG_HOME=" + (dir_.path() / "host-config").string(), simEnv});
    for (int i = 0; i < 500; ++i) {
      std::ifstream text(log);
      if (std::string((std::istreambuf_iterator<char>(text)), {}).find("listening on") !=
          std::string::npos) {
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    const std::string call =
        (BinDir() / "varkel").string() + " call --host 127.0.0.1:47913 OpenDevice 0 2>&1";
    for (int load = 0; load < c.loads; ++load) {
      FILE* pipe = popen(call.c_str(), "r");
      ASSERT_NE(pipe, nullptr);
      std::array<char, 256> line{};
      const std::string answer = fgets(line.data(), line.size(), pipe) ? line.data() : "";
      pclose(pipe);
      ASSERT_NE(answer, "FALSE\n") << c.device << ": page " << load << " got no session";
      ASSERT_FALSE(answer.starts_with("error")) << c.device << ": " << answer;
    }
    EXPECT_EQ(WEXITSTATUS(host.Stop()), 0) << c.device;
  }
}

}  // namespace
}  // namespace varkel::test
