// varkel doctor on the real stack: each failure it names, made for real, and
// the one state in which it says a page can log in.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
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
  // The running host: its own settings file (null for none), its options
  // and environment; the doctor's options; text the report must not hold.
  const char* hostSettings = nullptr;
  std::vector<std::string> hostArgs = {};
  std::vector<std::string> hostEnv = {};
  std::vector<std::string> doctorArgs = {};
  std::vector<std::string> absent = {};
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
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
      "ok    host device     ",
      "libvarkel-pcsc.so (chosen by the built-in name), loads in the running host",
      "ok    host key        through the host GetDevState gives \"1\" and OpenDevice opens the key",
      "ok    origin          https://intranet.example (from ", "A page can log in."},
     R"({"allowOrigins":["https://intranet.example"]})",
     {},
     {},
     {},
     {"registry", "restart"}},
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
    {"SettingsSyntaxError",
     true,
     true,
     true,
     true,
     "{\n  \"allowOrigins\": [\"https://intranet.example\",]\n}\n",
     1,
     {"FAIL  settings", "not a JSON object (syntax error at line 2, column 47)"}},
    // The files and the running host disagree: the host is asked.
    {"FileChangedAfterTheHostStarted",
     true,
     true,
     true,
     true,
     R"({"allowOrigins":["https://new.example"]})",
     1,
     {"FAIL  origin          https://new.example is in ",
      "but the running host does not have it: the file changed after the host started",
      "fix: restart varkel-host",
      "FAIL  --origin        https://new.example: the running host "
      "refuses its pages (403); ",
      "allows it since the host started"},
     nullptr,
     {},
     {},
     {"--origin", "https://new.example"},
     {"ok    origin          https://new.example"}},
    {"OriginAllowedByTheHostsOption",
     true,
     true,
     true,
     true,
     nullptr,
     0,
     {"ok    origin          https://flag.example (from --allow-origin of the running host)",
      "ok    --origin        https://flag.example: the running host lets its pages in (allowed by "
      "--allow-origin of the running host)"},
     nullptr,
     {"--allow-origin", "https://flag.example"},
     {},
     {"--origin", "https://flag.example"}},
    {"OriginNobodyAllows",
     true,
     true,
     true,
     true,
     nullptr,
     1,
     {"FAIL  --origin        https://other.example: the running host refuses its pages (403): no "
      "setting allows it",
      "add it to \"allowOrigins\" in /etc/varkel/host.json (every user)"},
     nullptr,
     {},
     {},
     {"--origin", "https://other.example"}},
    {"PlainHttpOffLoopback",
     true,
     true,
     true,
     true,
     R"({"allowOrigins":["http://intranet.example"]})",
     1,
     {"FAIL  origin          http://intranet.example (from ",
      "is refused: plain http off loopback"},
     R"({"allowOrigins":["http://intranet.example"]})"},
    // The key is behind pcscd, the host on the simulated key: OpenDevice
    // through the host gives FALSE, and the doctor says why.
    {"HostOnTheSimulatedKey",
     true,
     true,
     true,
     true,
     nullptr,
     1,
     {"ok    host device     ",
      "libvarkel-sim.so (chosen by its --device), loads in the running host",
      "FAIL  host key        through the host GetDevState gives \"0\" and OpenDevice gives "
      "\"FALSE\"",
      "libvarkel-pcsc.so finds one here", "A page cannot log in yet"},
     nullptr,
     {"--device", "sim"}},
    {"HostsDeviceLibraryDoesNotLoad",
     true,
     true,
     true,
     true,
     nullptr,
     1,
     {"FAIL  host device     /nonexistent.so (chosen by a setting) does not load in the running "
      "host"},
     nullptr,
     {},
     {"VARKEL_DEVICE_LIB=/nonexistent.so"}},
};

class DoctorTest : public ::testing::TestWithParam<DoctorCase> {
 protected:
  static constexpr uint16_t kPort = 35963;

  // The report and exit status of `varkel doctor` with our settings folder.
  std::pair<std::string, int> Doctor(const std::vector<std::string>& args) {
    std::string command = "XDG_CONFIG_HOME=" + (dir_.path() / "config").string() +
                          " HOME=" + dir_.path().string() + " " + (BinDir() / "varkel").string() +
                          " doctor";
    for (const auto& arg : args) command += " '" + arg + "'";
    command += " 2>&1";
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
    if (c.hostSettings) {
      fs::create_directories(dir_.path() / "host-config" / "varkel");
      std::ofstream(dir_.path() / "host-config" / "varkel" / "host.json") << c.hostSettings;
    }
    std::vector<std::string> argv{(BinDir() / "varkel-host").string()};
    argv.insert(argv.end(), c.hostArgs.begin(), c.hostArgs.end());
    std::vector<std::string> env{"XDG_CONFIG_HOME=" + (dir_.path() / "host-config").string(),
                                 "VARKEL_SIM_DIR=" + (dir_.path() / "sim").string()};
    env.insert(env.end(), c.hostEnv.begin(), c.hostEnv.end());
    host = Child(argv, dir_.path() / "host.log", env);
    for (int i = 0; i < 500; ++i) {
      std::ifstream log(dir_.path() / "host.log");
      std::string text((std::istreambuf_iterator<char>(log)), {});
      if (text.find("listening on") != std::string::npos) break;
      std::this_thread::sleep_for(10ms);
    }
  }
  const auto [report, status] = Doctor(c.doctorArgs);
  std::cout << "varkel doctor " << c.name << " (exit " << status << "):\n" << report;
  EXPECT_EQ(status, c.status) << report;
  for (const auto& line : c.lines)
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  for (const auto& text : c.absent)
    EXPECT_EQ(report.find(text), std::string::npos) << text << "\n" << report;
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
  const auto [report, status] = Doctor({});
  EXPECT_NE(status, 0) << report;
  EXPECT_NE(report.find("FAIL  host            127.0.0.1:47913 is held by user nobody (65534)"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("use the browser extension (native messaging)"), std::string::npos)
      << report;
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Failures, DoctorTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace varkel::test
