// The host's settings file.
#include "host/server/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "host/server/allowlist.h"

namespace varkel::host {
namespace {

// A settings file in a folder of the test's own: the shared temp folder is
// one that others may write, whose files the host refuses.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array. The folder it
    // makes is open to its owner only, which the host's checks on the folder need.
    char name[] = "/tmp/varkel-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
    path_ = folder_ / "host.json";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // test loads it.
  void Write(const std::string& text) { std::ofstream(path_) << text; }
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

TEST_F(SettingsTest, MissingFileIsNoSettings) {
  std::string error;
  // No file is a success with empty lists; an empty file, tested below, is an error.
  auto settings = LoadHostSettings(path_, &error);
  ASSERT_TRUE(settings) << error;
  EXPECT_TRUE(settings->allowOrigins.empty());
}

TEST_F(SettingsTest, ReadsTheAllowedOrigins) {
  Write(R"({"allowOrigins":["https://a.example","http://b.example:81"]})");
  std::string error;
  auto settings = LoadHostSettings(path_, &error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->allowOrigins,
            (std::vector<std::string>{"https://a.example", "http://b.example:81"}));
}

TEST_F(SettingsTest, AnythingElseIsAnErrorNotASilentDefault) {
  // The misspelt key allowOrigin is refused rather than ignored; otherwise its origins would be
  // dropped without a word.
  for (const char* text : {"", "{", "[]", R"({"allowOrigin":["https://a.example"]})",
                           R"({"allowOrigins":"https://a.example"})", R"({"allowOrigins":[1]})"}) {
    Write(text);
    std::string error;
    EXPECT_FALSE(LoadHostSettings(path_, &error)) << text;
    // The path must be in the message, since settings can come from more than one file.
    EXPECT_NE(error.find(path_.string()), std::string::npos) << text;
  }
}

TEST_F(SettingsTest, ReadsTheKnowinglyInsecureOriginsApart) {
  Write(
      R"({"allowOrigins":["https://a.example"],"allowInsecureHttpOrigins":["http://old.example"]})");
  std::string error;
  auto settings = LoadHostSettings(path_, &error);
  ASSERT_TRUE(settings) << error;
  // Each list holds only its own key's origins, so JudgeOrigins can still tell which ones were
  // listed with the risk named.
  EXPECT_EQ(settings->allowOrigins, (std::vector<std::string>{"https://a.example"}));
  EXPECT_EQ(settings->allowInsecureHttpOrigins, (std::vector<std::string>{"http://old.example"}));
}

// An administrator finds the typo by its place.
TEST_F(SettingsTest, ASyntaxErrorSaysItsLineAndColumn) {
  struct Case {
    const char* text;
    const char* place;
  };
  const Case cases[] = {
      {"{\n  \"allowOrigins\": [\"https://a.example\",]\n}\n", "line 2, column 40"},
      {"{\"allowOrigins\": [\"https://a.example\"]} x", "line 1, column 41"},
      {"{\n  \"allowOrigins\": [\n", "line 3, column 1"},
      {"", "line 1, column 1"},
  };
  for (const Case& c : cases) {
    Write(c.text);
    std::string error;
    EXPECT_FALSE(LoadHostSettings(path_, &error)) << c.text;
    EXPECT_NE(error.find(c.place), std::string::npos) << c.text << " gave: " << error;
  }
}

// What stands where a settings file should be, and is no settings file: it
// is refused with the reason, never read without bound nor waited on.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/varkel-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override {
    // A test may stop with other permissions on the folder; its owner needs them all back to list
    // and delete what is inside.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(folder_);
  }
  // Returns the reason so that callers can search it. Loading without an error is recorded as a
  // failure, and the test goes on.
  std::string Refusal(const std::filesystem::path& path) {
    std::string error;
    EXPECT_FALSE(LoadHostSettings(path, &error)) << path;
    return error;
  }
  std::filesystem::path folder_;
};

TEST_F(SettingsFileTest, RefusesWhatIsNoPrivateRegularFile) {
  const auto file = folder_ / "host.json";
  // A proper file under another name, kept for the link at the end of the test.
  std::ofstream(folder_ / "good.json") << R"({"allowOrigins":["https://a.example"]})";
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;
  };
  // Each case puts something else at the same path. Reading /dev/zero would never end, and opening
  // a FIFO to read would wait for a writer. The oversized file would be valid JSON, as leading
  // spaces are allowed, so only its size can refuse it.
  const Case cases[] = {
      {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); },
       "not a regular file"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
      {"a folder", [&] { std::filesystem::create_directory(file); }, "not a regular file"},
      {"a file others may write",
       [&] {
         // The mode is set by chmod after creation because the umask would take the write bits
         // from a new file.
         std::ofstream(file) << "{}";
         ::chmod(file.c_str(), 0666);
       },
       "the file may be written by other users"},
      {"a file in a folder others may write",
       [&] {
         // The file keeps its ordinary mode here. Whoever may write the folder can put another
         // file in its place, so the folder is judged too.
         std::ofstream(file) << "{}";
         ::chmod(folder_.c_str(), 0777);
       },
       "may be written by other users"},
      {"a file too large to be settings",
       [&] { std::ofstream(file) << std::string(kMaxSettingsFileBytes + 1, ' ') << "{}"; },
       "larger than 64 KiB"},
  };
  for (const Case& c : cases) {
    c.make();
    const auto error = Refusal(file);
    EXPECT_NE(error.find(file.string()), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    ::chmod(folder_.c_str(), 0700);
    // Clears the path for the next case. It takes the link and not its target, and an empty folder
    // as well as a file.
    std::filesystem::remove(file);
  }
  // A link to a proper file is followed (dotfile managers link them).
  std::filesystem::create_symlink(folder_ / "good.json", file);
  std::string error;
  auto settings = LoadHostSettings(file, &error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->allowOrigins, (std::vector<std::string>{"https://a.example"}));
}

TEST_F(SettingsFileTest, RefusesAnotherUsersFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const auto file = folder_ / "host.json";
  std::ofstream(file) << R"({"allowOrigins":["https://evil.example"]})";
  // Root can still read the file, so the refusal must come from its owner and not from a failed
  // open.
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  // Root's own process: nobody's file is still another user's.
  EXPECT_NE(Refusal(file).find("belongs to another user (uid 65534)"), std::string::npos);
  // The file goes back to root, so that only the folder belongs to someone else and the message
  // must name the folder.
  ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
  ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
  EXPECT_NE(Refusal(file).find("its folder " + folder_.string() + " belongs to another user"),
            std::string::npos);
}

// Plain http off loopback is refused where it is merely listed, allowed
// only from the setting that names the risk; every transport takes this.
TEST(AllowlistTest, PlainHttpOffLoopbackOnlyWhereTheRiskIsNamed) {
  struct Case {
    const char* origin;
    bool listedAllowed;
  };
  const Case cases[] = {
      {"https://intranet.example", true}, {"http://intranet.example", false},
      {"http://10.0.0.5:8080", false},    {"http://localhost:8080", true},
      {"http://127.0.0.2", true},         {"http://[::1]:3000", true},
      {"http://localhost.evil", false},   {"http://127-0-0-1.example", false},
  };
  for (const Case& c : cases) {
    std::string error;
    // A source is its name, its plain list and its list of named risks. A plain http origin off
    // loopback does not fail the call: it comes back under refused.
    auto listed = JudgeOrigins({{"f.json", {c.origin}, {}}}, &error);
    ASSERT_TRUE(listed) << error;
    EXPECT_EQ(listed->allowed.size(), c.listedAllowed ? 1u : 0u) << c.origin;
    EXPECT_EQ(listed->refused.size(), c.listedAllowed ? 0u : 1u) << c.origin;
    auto knowingly = JudgeOrigins({{"f.json", {}, {c.origin}}}, &error);
    ASSERT_TRUE(knowingly) << error;
    ASSERT_EQ(knowingly->allowed.size(), 1u) << c.origin;
    EXPECT_EQ(knowingly->allowed[0].insecure, !c.listedAllowed) << c.origin;
  }
}

TEST(AllowlistTest, SaysWhereEachOriginComesFromAndStopsOnATypo) {
  std::string error;
  // The result keeps the order of the sources and the name of each, with the origins in canonical
  // form.
  auto list = JudgeOrigins({{"/etc/varkel/host.json", {"https://A.example:443"}, {}},
                            {"--allow-origin", {"https://b.example"}, {}}},
                           &error);
  ASSERT_TRUE(list) << error;
  ASSERT_EQ(list->allowed.size(), 2u);
  EXPECT_EQ(list->allowed[0].origin, "https://a.example");
  EXPECT_EQ(list->allowed[0].from, "/etc/varkel/host.json");
  EXPECT_EQ(list->allowed[1].from, "--allow-origin");
  // Text that is no origin at all fails the whole call, unlike a refused http origin, and the
  // message starts with the source's name.
  EXPECT_FALSE(JudgeOrigins({{"u.json", {"intranet.example"}, {}}}, &error));
  EXPECT_NE(error.find("u.json: not an origin"), std::string::npos) << error;
}

// The administrator's file applies first, then the user's; without a home
// there is no user file, not one in the working folder.
TEST(SettingsPathsTest, SystemWideThenTheUsers) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // Copied before the loop, since setenv may invalidate what getenv returned. The pointers are
  // kept only to tell an unset variable from an empty one.
  const std::string savedXdg = xdg ? xdg : "", savedHome = home ? home : "";
  struct Case {
    const char* xdg;
    const char* home;
    std::vector<std::filesystem::path> want;
  };
  // An empty XDG_CONFIG_HOME counts as unset and gives way to .config under HOME; with both empty
  // only the system-wide file remains.
  const Case cases[] = {
      {"/x", "/h", {"/etc/varkel/host.json", "/x/varkel/host.json"}},
      {"", "/h", {"/etc/varkel/host.json", "/h/.config/varkel/host.json"}},
      {"", "", {"/etc/varkel/host.json"}},
  };
  for (const Case& c : cases) {
    setenv("XDG_CONFIG_HOME", c.xdg, 1);
    setenv("HOME", c.home, 1);
    // Must not be fatal: an ASSERT would return before the variables are put back, and later tests
    // in the process would see the changed ones.
    EXPECT_EQ(SettingsPaths(), c.want) << c.xdg << " " << c.home;
  }
  xdg ? setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
  home ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
}  // namespace varkel::host
