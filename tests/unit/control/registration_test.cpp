// Self-registration: the entries written, their stability, and that
// unregistering takes back exactly what registering wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "control/exports.h"
#include "platform/library.h"
#include "platform/posix/registry_file.h"

namespace varkel {
namespace {

namespace fs = std::filesystem;

constexpr char kControl[] = "CLSID\\{0A5CD42D-C6B2-4A61-8805-141CF195E5FA}";
constexpr char kPage[] = "CLSID\\{62318E7F-7954-4EB1-B894-44F3A577A4CE}";
constexpr char kLibid[] = "{5F3D2911-751E-46C8-8469-70D5AB00E017}";

// Reads the raw bytes, so two states of the file can be compared exactly. A file that does not
// exist reads as empty text.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name give each test its own folder, so parallel runs do not share a
    // registry.
    dir_ = fs::temp_directory_path() /
           ("varkel-registration-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left. The folder is not created here, so a test that
    // writes the file directly has to make it first.
    fs::remove_all(dir_);
    path_ = dir_ / "registry.json";
    ::setenv("VARKEL_REGISTRY", path_.c_str(), 1);
    // The user type names come from the English string table.
    ::setenv("LANG", "C", 1);
  }
  void TearDown() override {
    ::unsetenv("VARKEL_REGISTRY");
    fs::remove_all(dir_);
  }

  // Each call reads the file anew and returns a snapshot, which later registering does not change.
  RegistryKey Tree() const {
    RegistryKey root;
    std::string error;
    EXPECT_TRUE(RegistryFile(path_.string()).Read(root, error)) << error;
    return root;
  }
  // Lets a test plant or alter entries through the same file class. A failing ASSERT here leaves
  // only this helper, not the test that called it.
  void Write(const std::function<void(RegistryKey&)>& edit) const {
    std::string error;
    ASSERT_TRUE(RegistryFile(path_.string()).Edit(edit, error)) << error;
  }

  fs::path dir_;
  fs::path path_;
};

// An empty name means the key's default value. A missing key and a missing value both give
// "<absent>", which keeps them apart from a value that is present but empty.
std::string Value(const RegistryKey& root, const std::string& path, const char* name = "") {
  const RegistryKey* key = root.Find(path);
  const std::string* value = key ? key->Value(name) : nullptr;
  return value ? *value : "<absent>";
}

TEST_F(Registration, WritesTheControlThePageAndTheTypeLibrary) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // The path is looked up from the address of a function in the module, so the expected entries
  // hold wherever it was loaded from.
  const std::string module = ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  ASSERT_FALSE(module.empty());
  // The slash is kept: "/a/b/lib.so" gives "/a/b/".
  const std::string folder = module.substr(0, module.rfind('/') + 1);
  // The expected table drops the six characters of "CLSID\" from this to get the bare class
  // identifier.
  const std::string control = kControl;
  const std::string libid = kLibid;
  const RegistryKey root = Tree();
  const struct {
    std::string path;
    const char* name;
    std::string value;
  } expected[] = {
      {control, "", "Varkel Control"},
      {control + "\\ProgID", "", "VARKEL.VarkelCtrl.1"},
      {control + "\\InprocServer32", "", module},
      {control + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {control + "\\ToolboxBitmap32", "", module + ", 1"},
      {control + "\\MiscStatus\\1", "", "132497"},
      {control + "\\TypeLib", "", libid},
      {control + "\\Version", "", "1.0"},
      {"VARKEL.VarkelCtrl.1", "", "Varkel Control"},
      {"VARKEL.VarkelCtrl.1\\CLSID", "", control.substr(6)},
      {kPage, "", "Varkel Property Page"},
      {std::string(kPage) + "\\InprocServer32", "", module},
      {"TypeLib\\" + libid + "\\1.0", "", "Varkel ActiveX Control module"},
      {"TypeLib\\" + libid + "\\1.0\\FLAGS", "", "2"},
      {"TypeLib\\" + libid + "\\1.0\\409\\linux", "", module},
      {"TypeLib\\" + libid + "\\1.0\\HELPDIR", "", folder},
      {"Interface\\{0B832921-9EE9-4C3C-8DCE-DE88FAF7C05A}", "", "_DVarkel"},
      {"Interface\\{0B832921-9EE9-4C3C-8DCE-DE88FAF7C05A}\\TypeLib", "", libid},
      {"Interface\\{87F89CD2-0780-4323-A125-B081FA82648D}", "", "_DVarkelEvents"},
      {"Interface\\{87F89CD2-0780-4323-A125-B081FA82648D}\\TypeLib", "Version", "1.0"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.path + " " + e.name);
    EXPECT_EQ(Value(root, e.path, e.name), e.value);
  }
  // This key carries its meaning by existing, so its presence is tested and not a value.
  EXPECT_NE(root.Find(control + "\\Control"), nullptr);
  EXPECT_EQ(root.Find(control + "\\Insertable"), nullptr);
  // The page has no threading model and no program identifier of its own.
  EXPECT_EQ(Value(root, std::string(kPage) + "\\InprocServer32", "ThreadingModel"), "<absent>");
  EXPECT_EQ(root.Find("VARKEL.VarkelPropPage.1"), nullptr);
}

// The registry is not cleared between passes. Each locale registers over the one before, so a name
// that depended on the locale would show as a change.
TEST_F(Registration, UserTypeNamesAreTheSameInEveryLocale) {
  for (const char* locale : {"zh_CN.UTF-8", "zh_TW.UTF-8", "ja_JP.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    ::setenv("LANG", locale, 1);
    ASSERT_EQ(DllRegisterServer(), S_OK);
    const RegistryKey root = Tree();
    EXPECT_EQ(Value(root, kControl), "Varkel Control");
    EXPECT_EQ(Value(root, "VARKEL.VarkelCtrl.1"), "Varkel Control");
    EXPECT_EQ(Value(root, kPage), "Varkel Property Page");
  }
}

TEST_F(Registration, RegisteringTwiceLeavesTheSameBytes) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  const std::string once = Slurp(path_);
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // Comparing bytes also catches entries that were added twice or written in another order.
  EXPECT_EQ(Slurp(path_), once);
}

TEST_F(Registration, UnregisteringTakesBackExactlyWhatRegisteringWrote) {
  // Others' entries, some beside ours and one inside our library's key.
  Write([](RegistryKey& root) {
    root.Create("CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32")
        ->SetValue("", "/usr/lib/other.so");
    root.Create("Other.Thing.1\\CLSID")->SetValue("", "{11111111-2222-3333-4444-555555555555}");
    // Another version under our own library identifier: unregistering has to remove 1.0 and keep
    // the parent key for this one.
    root.Create(std::string("TypeLib\\") + kLibid + "\\2.0")->SetValue("", "a later version");
    root.Create("Interface\\{22222222-2222-3333-4444-555555555555}\\TypeLib")
        ->SetValue("", "{33333333-2222-3333-4444-555555555555}");
  });
  // Taken after the planted entries were saved by the same code that registering uses, so equal
  // content means equal bytes.
  const std::string before = Slurp(path_);
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // Without this check, a registration that wrote nothing would let the final comparison pass.
  ASSERT_NE(Slurp(path_), before);
  ASSERT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_EQ(Slurp(path_), before);
}

TEST_F(Registration, UnregisteringLeavesAnInterfaceKeyThatAnotherLibraryOwns) {
  const std::string key = "Interface\\{0B832921-9EE9-4C3C-8DCE-DE88FAF7C05A}";
  ASSERT_EQ(DllRegisterServer(), S_OK);
  Write([&](RegistryKey& root) {
    // The library identifier under TypeLib decides who owns an interface key. Changing it after
    // registering makes the key another library's, so unregistering must leave it.
    root.Create(key + "\\TypeLib")->SetValue("", "{33333333-2222-3333-4444-555555555555}");
  });
  ASSERT_EQ(DllUnregisterServer(), S_OK);
  const RegistryKey root = Tree();
  EXPECT_NE(root.Find(key), nullptr);
  EXPECT_EQ(root.Find(kControl), nullptr);
  // With no other version beneath it, the library's key goes as a whole.
  EXPECT_EQ(root.Find(std::string("TypeLib\\") + kLibid), nullptr);
}

TEST_F(Registration, UnregisteringWhatIsNotRegisteredChangesNothing) {
  Write([](RegistryKey& root) { root.Create("Unrelated")->SetValue("", "x"); });
  const std::string before = Slurp(path_);
  EXPECT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_EQ(Slurp(path_), before);
}

TEST_F(Registration, ACorruptRegistryFailsTheFirstStepAndStaysAsItWas) {
  // Opening an output file does not create its folder.
  fs::create_directories(dir_);
  // The JSON breaks off inside an open object, so it cannot be parsed.
  const std::string corrupt = "{\"format\": \"varkel-registry/1\", \"keys\": {";
  std::ofstream(path_, std::ios::binary) << corrupt;
  // The type library is the first step in both directions, so its error code shows that the work
  // stopped there.
  EXPECT_EQ(DllRegisterServer(), SELFREG_E_TYPELIB);
  EXPECT_EQ(DllUnregisterServer(), SELFREG_E_TYPELIB);
  // The unreadable file is left alone and not replaced by a new, empty registry.
  EXPECT_EQ(Slurp(path_), corrupt);
}

}  // namespace
}  // namespace varkel
