#include "platform/posix/registry_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace varkel {
namespace {

namespace fs = std::filesystem;

// Reads the file as raw bytes, so comparisons see any change at all. A file that cannot be opened
// gives an empty string.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spit(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class RegistryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("varkel-registry-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left. Neither the folder nor
    // its sub folder is made here, so a first Edit has to create them.
    fs::remove_all(dir_);
    path_ = dir_ / "sub" / "registry.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A new object for each call, so a read after an edit does not lean on state held in the object
  // that wrote.
  RegistryFile File() const { return RegistryFile(path_.string()); }

  fs::path dir_;
  fs::path path_;
};

TEST(RegistryKeyTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  RegistryKey root;
  ASSERT_NE(root.Create("CLSID\\{ABC}\\InprocServer32"), nullptr);
  // Three spellings of the path lead to one key, and two spellings of the name to one value. The
  // last write wins the data, \"Both\", while the first spelling stays.
  root.Create("clsid\\{abc}\\inprocserver32")->SetValue("ThreadingModel", "Apartment");
  root.Find("Clsid\\{Abc}\\InProcServer32")->SetValue("threadingmodel", "Both");

  ASSERT_EQ(root.subkeys().size(), 1u);
  EXPECT_EQ(root.subkeys().begin()->first, "CLSID");
  const RegistryKey* server = root.Find("CLSID\\{ABC}\\InprocServer32");
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(server->values().size(), 1u);
  EXPECT_EQ(server->values().begin()->first, "ThreadingModel");
  EXPECT_EQ(*server->Value("THREADINGMODEL"), "Both");
  // A default value that was not set is null, which differs from one set to an empty string.
  EXPECT_EQ(server->Value(""), nullptr);
}

TEST(RegistryKeyTest, MalformedPathsFindAndCreateNothing) {
  RegistryKey root;
  // Each path has an empty part: the whole, the first, the last or the middle one.
  for (const char* path : {"", "\\", "A\\", "\\A", "A\\\\B"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(root.Create(path), nullptr);
    EXPECT_EQ(root.Find(path), nullptr);
    EXPECT_FALSE(root.Remove(path));
  }
  // Creating \"A\\\" must fail before it makes A, or a half-made key would stay behind.
  EXPECT_TRUE(root.Empty());
}

TEST(RegistryKeyTest, RemoveTakesTheWholeSubtreeAndOnlyIt) {
  RegistryKey root;
  root.Create("CLSID\\{A}\\MiscStatus\\1")->SetValue("", "132497");
  root.Create("CLSID\\{B}")->SetValue("", "other");
  EXPECT_TRUE(root.Remove("clsid\\{a}"));
  EXPECT_EQ(root.Find("CLSID\\{A}"), nullptr);
  EXPECT_NE(root.Find("CLSID\\{B}"), nullptr);
  // Removing what is already gone, or what lies under a missing parent, reports false.
  EXPECT_FALSE(root.Remove("CLSID\\{A}"));
  EXPECT_FALSE(root.Remove("Nowhere\\{A}"));
}

TEST_F(RegistryFileTest, AMissingFileReadsAsAnEmptyTree) {
  RegistryKey root;
  // Read must replace the tree it is given, not add to it, so this key has to vanish.
  root.Create("Stale");
  std::string error;
  ASSERT_TRUE(File().Read(root, error)) << error;
  EXPECT_TRUE(root.Empty());
}

TEST_F(RegistryFileTest, EditsPersistAndReadBack) {
  std::string error;
  ASSERT_TRUE(File().Edit(
      [](RegistryKey& root) {
        RegistryKey* key = root.Create("CLSID\\{A}\\InprocServer32");
        key->SetValue("", "/opt/va rkel/libvarkel.so");
        key->SetValue("ThreadingModel", "Apartment");
        // A key with no values and no subkeys must survive the file too. The quotes, tab and
        // newline around it have to be escaped in JSON and come back unchanged.
        root.Create("Unicode \"名前\"\\Empty");
        root.Create("Unicode \"名前\"")->SetValue("tab\tquote\"", "控件\n");
      },
      error))
      << error;
  RegistryKey root;
  ASSERT_TRUE(File().Read(root, error)) << error;
  EXPECT_EQ(*root.Find("clsid\\{a}\\inprocserver32")->Value(""), "/opt/va rkel/libvarkel.so");
  EXPECT_NE(root.Find("Unicode \"名前\"\\Empty"), nullptr);
  EXPECT_EQ(*root.Find("Unicode \"名前\"")->Value("TAB\tQUOTE\""), "控件\n");
}

TEST_F(RegistryFileTest, TheSameTreeGivesTheSameBytesAndNoRewrite) {
  // Makes keys and values out of order, so that the sorting checked at the end is the writer's
  // doing.
  const auto build = [](RegistryKey& root) {
    root.Create("b\\y")->SetValue("Z", "1");
    root.Create("A\\x")->SetValue("", "2");
    root.Create("b\\y")->SetValue("a", "3");
  };
  std::string error;
  ASSERT_TRUE(File().Edit(build, error)) << error;
  const std::string once = Slurp(path_);
  struct stat before {};
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);

  ASSERT_TRUE(File().Edit(build, error)) << error;
  struct stat after {};
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  EXPECT_EQ(Slurp(path_), once);
  // Equal bytes alone would not show this: replacing the file with an identical new one gives it
  // another inode.
  EXPECT_EQ(after.st_ino, before.st_ino) << "an edit that changes nothing must not rewrite";

  // Keys and values are written in sorted order, whatever order made them.
  EXPECT_LT(once.find("\"A\""), once.find("\"b\""));
  // Case is ignored in the order: by character code Z, 0x5A, would come before a, 0x61.
  EXPECT_LT(once.find("\"a\": \"3\""), once.find("\"Z\": \"1\""));
}

TEST_F(RegistryFileTest, ACorruptFileIsReportedAndNeverReplaced) {
  const struct {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"truncated", "{\n  \"format\": \"varkel-registry/1\",\n  \"keys\": {\n", "line 4"},
      {"not an object", "[1, 2]", "not a JSON object"},
      {"no format", "{\"keys\": {}}", "format"},
      {"another format", "{\"format\": \"varkel-registry/2\"}", "format"},
      {"value not a string",
       "{\"format\": \"varkel-registry/1\", \"keys\": {\"A\": {\"values\": {\"\": 5}}}}", "key A"},
      {"keys not an object", "{\"format\": \"varkel-registry/1\", \"keys\": []}", "\"keys\""},
      {"names differing in case",
       "{\"format\": \"varkel-registry/1\", \"keys\": {\"CLSID\": {}, \"clsid\": {}}}", "twice"},
      {"backslash in a name", "{\"format\": \"varkel-registry/1\", \"keys\": {\"A\\\\B\": {}}}",
       "not valid"},
      {"unknown member", "{\"format\": \"varkel-registry/1\", \"extra\": 1}", "extra"},
      {"invalid UTF-8", "{\"format\": \"varkel-registry/1\", \"keys\": {\"\xff\": {}}}", "line 1"},
      {"empty file", "", "line 1"},
  };
  fs::create_directories(path_.parent_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Spit(path_, c.text);
    RegistryKey root;
    std::string error;
    EXPECT_FALSE(File().Read(root, error));
    EXPECT_NE(error.find(path_.string() + " is corrupt"), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;

    error.clear();
    // Shows that Edit refuses before it calls the callback. Going on with an empty tree would
    // overwrite whatever the user could still rescue from the file.
    bool edited = false;
    EXPECT_FALSE(File().Edit([&](RegistryKey&) { edited = true; }, error));
    EXPECT_FALSE(edited);
    EXPECT_NE(error.find("corrupt"), std::string::npos) << error;
    EXPECT_EQ(Slurp(path_), c.text);
  }
}

TEST_F(RegistryFileTest, AnUnreadableFileIsReported) {
  fs::create_directories(path_);  // a folder where the file should be
  RegistryKey root;
  std::string error;
  // Only an absent file may count as an empty tree. If this failure did as well, the next edit
  // would drop the keys that could not be read.
  EXPECT_FALSE(File().Read(root, error));
  EXPECT_NE(error.find("cannot read the registry file " + path_.string()), std::string::npos)
      << error;
  EXPECT_FALSE(File().Edit([](RegistryKey&) {}, error));
}

TEST_F(RegistryFileTest, ConcurrentEditorsLoseNoKeys) {
  // Four writers with 25 edits make 100 keys. An edit rewrites the whole tree, so two that read
  // the same old tree at once would lose the first one's key; the lock has to cover the read as
  // well as the write.
  constexpr int kWriters = 4;
  constexpr int kEdits = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A failed expectation in a child would not reach the parent, so the child reports through
      // its exit status. It leaves with _exit so that TearDown, which deletes the shared folder,
      // does not run in it.
      bool ok = true;
      for (int i = 0; i < kEdits; ++i) {
        std::string error;
        ok &= File().Edit(
            [&](RegistryKey& root) {
              root.Create("W" + std::to_string(w) + "\\" + std::to_string(i))->SetValue("", "x");
            },
            error);
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegistryKey root;
  std::string error;
  ASSERT_TRUE(File().Read(root, error)) << error;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kEdits; ++i) {
      EXPECT_NE(root.Find("W" + std::to_string(w) + "\\" + std::to_string(i)), nullptr);
    }
  }
}

TEST_F(RegistryFileTest, AnEditorThatDiesLeavesTheOldFileAndTheLockFree) {
  std::string error;
  ASSERT_TRUE(File().Edit([](RegistryKey& root) { root.Create("Kept"); }, error)) << error;
  const std::string before = Slurp(path_);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string childError;
    File().Edit(
        [](RegistryKey& root) {
          // The signal comes while the edit is under way, after the change in memory and before it
          // is written. SIGKILL cannot be caught, so no destructor runs and the lock has to go
          // with the process.
          root.Create("Lost");
          ::raise(SIGKILL);
        },
        childError);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Proves that the child died inside the callback and did not get as far as its _exit.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Slurp(path_), before);

  // Needs the lock the dead child held, so it can succeed only if that lock is free.
  ASSERT_TRUE(File().Edit([](RegistryKey& root) { root.Create("After"); }, error)) << error;
  RegistryKey root;
  ASSERT_TRUE(File().Read(root, error)) << error;
  EXPECT_NE(root.Find("Kept"), nullptr);
  EXPECT_NE(root.Find("After"), nullptr);
  EXPECT_EQ(root.Find("Lost"), nullptr);
}

TEST_F(RegistryFileTest, TheNextWriteRemovesTempFilesADeadEditorLeft) {
  std::string error;
  ASSERT_TRUE(File().Edit([](RegistryKey& root) { root.Create("Kept"); }, error)) << error;
  // A temp file's name is a dot, the registry's file name, another dot and a random ending. The
  // backup shares the file name but not that pattern, so the clean-up must pass it by.
  const fs::path stale = path_.parent_path() / ".registry.json.Ab3xZ9";
  const fs::path backup = path_.parent_path() / "registry.json.backup";
  Spit(stale, "{}");
  Spit(backup, "{}");

  ASSERT_TRUE(File().Edit([](RegistryKey& root) { root.Create("After"); }, error)) << error;
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(backup)) << "a file of the user's";
  // Besides the backup, just the registry and its lock file may remain; the edit's own temp file
  // must be gone too.
  for (const auto& entry : fs::directory_iterator(path_.parent_path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "registry.json" || name == "registry.json.lock" ||
                name == "registry.json.backup")
        << name;
  }
}

TEST(RegistryDefaultPathTest, FollowsTheSettingThenTheDataFolders) {
  const auto restore = [](const char* name, const char* old) {
    old ? ::setenv(name, old, 1) : ::unsetenv(name);
  };
  // The old values are copied into strings because setenv may invalidate the pointers getenv
  // returned. Later oldData and oldHome merely tell whether the variable was set.
  const std::string oldRegistry =
      std::getenv("VARKEL_REGISTRY") ? std::getenv("VARKEL_REGISTRY") : "";
  const char* oldData = std::getenv("XDG_DATA_HOME");
  const std::string data = oldData ? oldData : "";
  const char* oldHome = std::getenv("HOME");
  const std::string home = oldHome ? oldHome : "";

  ::setenv("VARKEL_REGISTRY", "/r/reg.json", 1);
  ::setenv("XDG_DATA_HOME", "/d", 1);
  ::setenv("HOME", "/h", 1);
  EXPECT_EQ(RegistryFile::DefaultPath(), "/r/reg.json");
  ::unsetenv("VARKEL_REGISTRY");
  EXPECT_EQ(RegistryFile::DefaultPath(), "/d/varkel/registry.json");
  ::setenv("XDG_DATA_HOME", "relative", 1);  // ignored, as the base directory rules say
  EXPECT_EQ(RegistryFile::DefaultPath(), "/h/.local/share/varkel/registry.json");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  // With none of the three variables set there is no path. Reading then fails and names the
  // setting to use, instead of passing as a missing file.
  EXPECT_EQ(RegistryFile::DefaultPath(), "");
  std::string error;
  RegistryKey root;
  EXPECT_FALSE(RegistryFile().Read(root, error));
  EXPECT_NE(error.find("VARKEL_REGISTRY"), std::string::npos);

  restore("VARKEL_REGISTRY", oldRegistry.empty() ? nullptr : oldRegistry.c_str());
  restore("XDG_DATA_HOME", oldData ? data.c_str() : nullptr);
  restore("HOME", oldHome ? home.c_str() : nullptr);
}

}  // namespace
}  // namespace varkel
