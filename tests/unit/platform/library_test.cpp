#include "platform/library.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "platform/codepage.h"

namespace {

using Answer = int (*)();

std::u16string Wide(const std::string& s) {
  return FromAnsi(s, CP_UTF8);
}

TEST(Library, LoadsByPathAndFindsItsExport) {
  const std::u16string path = Wide(TEST_LIBRARY_PATH);
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr) << LastLoadError();
  auto answer = reinterpret_cast<Answer>(GetProcAddress(module, "VarkelTestAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);

  EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
  EXPECT_NE(std::string(LastLoadError()).find("NoSuchExport"), std::string::npos)
      << LastLoadError();
  EXPECT_EQ(GetProcAddress(module, nullptr), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "VarkelTestAnswer"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(Library, FindsABareNameBesideTheCaller) {
  // The test library is built into the test program's folder.
  HMODULE module = LoadLibraryExW(u"libvarkel-platform-testlib.so", nullptr, 0);
  ASSERT_NE(module, nullptr) << LastLoadError();
  EXPECT_NE(GetProcAddress(module, "VarkelTestAnswer"), nullptr);
  FreeLibrary(module);
}

// Which file a name opens: a path as it is, a bare name from the caller's
// folder or, failing that, the installation's, else the system's search.
TEST(Library, TellsWhichFileANameOpens) {
  const std::string folder = std::filesystem::path(TEST_LIBRARY_PATH).parent_path().string();
  const std::string installed = InstalledLibraryFolder();
  EXPECT_FALSE(installed.empty());
  const struct {
    std::string name;
    std::string callerFolder;
    std::string file;
  } cases[] = {
      {"/some/where/libx.so", folder, "/some/where/libx.so"},
      {"libvarkel-platform-testlib.so", folder, folder + "/libvarkel-platform-testlib.so"},
      {"libvarkel-platform-testlib.so", folder + "/", folder + "/libvarkel-platform-testlib.so"},
      {"libvarkel-none.so", folder, "libvarkel-none.so"},
      {"libvarkel-none.so", "", "libvarkel-none.so"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LibraryFileFor(c.name, c.callerFolder), c.file)
        << c.name << " from " << c.callerFolder;
  }
}

TEST(Library, SaysWhyLoadingFailed) {
  const struct {
    const char16_t* name;
    const char* reason;
  } cases[] = {
      {u"/nonexistent/libvarkel-none.so", "libvarkel-none.so"},
      {u"libvarkel-none.so", "libvarkel-none.so"},
      // Beside us but no library: its own error, not "not found".
      {u"libvarkel-platform-broken.so", "libvarkel-platform-broken.so"},
      {u"", "empty"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoadLibraryExW(c.name, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), nullptr);
    const std::string error = LastLoadError();
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  EXPECT_EQ(LoadLibraryExW(nullptr, nullptr, 0), nullptr);

  LoadLibraryExW(u"libvarkel-platform-broken.so", nullptr, 0);
  EXPECT_EQ(std::string(LastLoadError()).find("No such file"), std::string::npos)
      << LastLoadError();
}

TEST(Library, AlteredSearchFindsDependenciesInTheLibrarysFolder) {
  const std::u16string path = Wide(VENDOR_LIBRARY_PATH);
  // Without the flag the loader looks on its own path only, where they are not.
  EXPECT_EQ(LoadLibraryExW(path.c_str(), nullptr, 0), nullptr);
  EXPECT_NE(std::string(LastLoadError()).find("libvarkel-sibling-helper.so"), std::string::npos)
      << LastLoadError();

  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr) << LastLoadError();
  auto answer = reinterpret_cast<Answer>(GetProcAddress(module, "VarkelVendorAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 41);  // through the helper and its own dependency
  EXPECT_TRUE(FreeLibrary(module));
  // The library held its dependencies, not we: with it they are gone.
  EXPECT_EQ(dlopen("libvarkel-sibling-helper.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// glibc takes a library it loaded by path for a needed name only by its
// soname, so a dependency without one cannot be found in the folder: the
// error says so, and nothing of the attempt stays loaded.
TEST(Library, AlteredSearchSaysWhyADependencyWithoutASonameIsNotFound) {
  const std::string folder =
      std::filesystem::path(UNNAMED_VENDOR_LIBRARY_PATH).parent_path().string() + "/";
  EXPECT_EQ(LoadLibraryExW(Wide(UNNAMED_VENDOR_LIBRARY_PATH).c_str(), nullptr,
                           LOAD_WITH_ALTERED_SEARCH_PATH),
            nullptr);
  const std::string error = LastLoadError();
  EXPECT_NE(error.find("libvarkel-unnamed-helper.so is in the library's folder, but its soname "
                       "is not libvarkel-unnamed-helper.so"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("-Wl,-soname,libvarkel-unnamed-helper.so"), std::string::npos) << error;
  for (const char* name : {"libvarkel-unnamed-helper.so", "libvarkel-unnamed-leaf.so"}) {
    EXPECT_EQ(dlopen((folder + name).c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << name;
  }
}

TEST(Library, NamesTheFileThatHoldsAnAddress) {
  // The program by its real path, however it was started.
  EXPECT_EQ(ModulePathOf(reinterpret_cast<const void*>(&Wide)),
            std::filesystem::canonical("/proc/self/exe").string());
  const std::filesystem::path platform =
      ModulePathOf(reinterpret_cast<const void*>(&LoadLibraryExW));
  EXPECT_TRUE(platform.is_absolute() && std::filesystem::exists(platform)) << platform;
  EXPECT_EQ(ModulePathOf(nullptr), "");
}

}  // namespace
