// varkel doctor on the real stack: each failure it names, made for real, and
// the one state in which it says a page can log in.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>

#include "private_stack.h"

namespace varkel::test {
namespace {

struct DoctorCase {
  const char* name;
  bool pcscd;
  bool reader;
  bool key;
  bool host;
  const char* settings;  // the user's host.json; null for none
  int status;
  std::vector<std::string> lines;  // each must be in the report
};

void PrintTo(const DoctorCase& c, std::ostream* out) {
  *out << c.name;
}

const DoctorCase kCases[] = {
    {"Everything",
     true,
     true,
     true,
     true,
     R"({"allowOrigins":["https://intranet.example"]})",
     0,
     {"ok    pcscd           reachable", "ok    reader          Varkel Test 00 00: key in, ATR 3B",
      ", card type 2", "ok    host            varkel-host 1.0.0.3 on 127.0.0.1:47913, protocol 1",
      "ok    origin          https://intranet.example (from ", "A page can log in."}},
    {"NoPcscd",
     false,
     false,
     false,
     true,
     nullptr,
     1,
     {"FAIL  pcscd           not reachable", "fix: ", "A page cannot log in yet"}},
    {"NoReader",
     true,
     false,
     false,
     true,
     nullptr,
     1,
     {"FAIL  readers         none", "sudo apt-get install libccid"}},
    {"NoKey",
     true,
     true,
     false,
     true,
     nullptr,
     1,
     {"note  reader          Varkel Test 00 00: no key in it",
      "FAIL  key             no key in any reader", "fix: insert the key"}},
    {"HostDown",
     true,
     true,
     true,
     false,
     nullptr,
     1,
     {"FAIL  host            nothing listens on 127.0.0.1:47913",
      "systemctl --user enable --now varkel-host.socket"}},
    {"SettingsNotAList",
     true,
     true,
     true,
     true,
     R"({"allowOrigins":"https://intranet.example"})",
     1,
     {"FAIL  settings", "allowOrigins must be a list of origins; varkel-host will not start"}},
    {"SettingsNoOrigin",
     true,
     true,
     true,
     true,
     R"({"allowOrigins":["intranet"]})",
     1,
     {"FAIL  settings", "varkel-host will not start"}},
};

class DoctorTest : public ::testing::TestWithParam<DoctorCase> {
 protected:
  static constexpr uint16_t kPort = 35963;

  // The report and exit status of `varkel doctor` with our settings folder.
  std::pair<std::string, int> Doctor() {
    const std::string command = "XDG_CONFIG_HOME=" + (dir_.path() / "config").string() +
                                " HOME=" + dir_.path().string() + " " +
                                (BinDir() / "varkel").string() + " doctor 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string report;
    std::array<char, 4096> chunk;
    while (size_t n = fread(chunk.data(), 1, chunk.size(), pipe)) report.append(chunk.data(), n);
    const int status = pclose(pipe);
    return {report, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }

  TempDir dir_;
};

TEST_P(DoctorTest, NamesWhatStopsALogin) {
  const DoctorCase& c = GetParam();
  std::vector<VpcdReader> readers;
  if (c.reader) readers.push_back({"Varkel Test", kPort});
  Pcscd pcscd(dir_.path(), readers);
  if (c.pcscd) pcscd.Start();
  // With no reader to wait for, Start returns before pcscd answers.
  for (int i = 0; c.pcscd && !fs::exists("/run/pcscd/pcscd.comm") && i < 500; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  std::optional<VirtualKey> key;
  if (c.key) {
    key.emplace(WriteAliceImage(dir_.path()), kPort, dir_.path() / "vcard.log");
    ASSERT_TRUE(WaitForKey("Varkel Test 00 00", true));
  }
  if (c.settings) {
    fs::create_directories(dir_.path() / "config" / "varkel");
    std::ofstream(dir_.path() / "config" / "varkel" / "host.json") << c.settings;
  }
  Child host;
  if (c.host) {
    // Its own settings folder: a bad file of the case must not stop it.
    host = Child({(BinDir() / "varkel-host").string()}, dir_.path() / "host.log",
                 {"XDG_CONFIG_HOME=" + (dir_.path() / "host-config").string()});
    for (int i = 0; i < 500; ++i) {
      std::ifstream log(dir_.path() / "host.log");
      std::string text((std::istreambuf_iterator<char>(log)), {});
      if (text.find("listening on") != std::string::npos) break;
      std::this_thread::sleep_for(10ms);
    }
  }
  const auto [report, status] = Doctor();
  EXPECT_EQ(status, c.status) << report;
  for (const auto& line : c.lines)
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
}

// Another user's host holds the port: doctor names the user, and the fix is
// the transport that has no shared port.
TEST_F(DoctorTest, NamesTheUserWhoHoldsThePort) {
  Pcscd pcscd(dir_.path(), {});
  pcscd.Start();
  Child host(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
       (BinDir() / "varkel-host").string(), "--module", (BinDir() / "libvarkel.so").string()},
      dir_.path() / "host.log", {"XDG_CONFIG_HOME=/nonexistent", "HOME=/nonexistent"});
  for (int i = 0; i < 500; ++i) {
    std::ifstream log(dir_.path() / "host.log");
    std::string text((std::istreambuf_iterator<char>(log)), {});
    if (text.find("listening on") != std::string::npos) break;
    std::this_thread::sleep_for(10ms);
  }
  const auto [report, status] = Doctor();
  EXPECT_NE(status, 0) << report;
  EXPECT_NE(report.find("FAIL  host            127.0.0.1:47913 is held by user nobody (65534)"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("use the browser extension (native messaging)"), std::string::npos)
      << report;
}

INSTANTIATE_TEST_SUITE_P(Failures, DoctorTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace varkel::test
