// Class identifiers as text and creation through the registry, with a
// registry that is missing entries, names a bad module, or is corrupt.
#include "platform/com_activation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/library.h"
#include "platform/posix/registry_file.h"

namespace {

namespace fs = std::filesystem;
using varkel::RegistryFile;
using varkel::RegistryKey;

constexpr CLSID kClass = {
    0x0A5CD42D, 0xC6B2, 0x4A61, {0x88, 0x05, 0x14, 0x1C, 0xF1, 0x95, 0xE5, 0xFA}};
constexpr char kClassText[] = "{0A5CD42D-C6B2-4A61-8805-141CF195E5FA}";

TEST(GuidText, RoundTripsAndRefusesEverythingElse) {
  EXPECT_EQ(varkel::GuidText(kClass), kClassText);
  OLECHAR wide[39];
  // 39 counts 32 hexadecimal digits, 4 hyphens, 2 braces and the terminator. A buffer one place
  // shorter gives 0.
  EXPECT_EQ(StringFromGUID2(kClass, wide, 39), 39);
  EXPECT_EQ(StringFromGUID2(kClass, wide, 38), 0);
  CLSID parsed{};
  ASSERT_EQ(CLSIDFromString(wide, &parsed), S_OK);
  EXPECT_EQ(parsed, kClass);
  ASSERT_EQ(CLSIDFromString(u"{0a5cd42d-c6b2-4a61-8805-141cf195e5fa}", &parsed), S_OK);
  EXPECT_EQ(parsed, kClass);
  // Beyond the empty text and the program identifier, each breaks one thing: no braces, a last
  // group one digit short or long, a hyphen moved by one place with the length still right, and a
  // G among the digits.
  for (const char16_t* bad :
       {u"", u"0A5CD42D-C6B2-4A61-8805-141CF195E5FA", u"{0A5CD42D-C6B2-4A61-8805-141CF195E5F}",
        u"{0A5CD42D-C6B2-4A61-8805-141CF195E5FAA}", u"{0A5CD42DC-6B2-4A61-8805-141CF195E5FA}",
        u"{0A5CD42D-C6B2-4A61-8805-141CF195E5FG}", u"VARKEL.VarkelCtrl.1"}) {
    EXPECT_EQ(CLSIDFromString(bad, &parsed), CO_E_CLASSSTRING) << std::u16string(bad).size();
  }
}

// Gives each test its own registry path, passed through VARKEL_REGISTRY. SetUp makes the folder
// but no file, so a test that registers nothing runs against a missing registry.
class Activation : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test programs running side by side out of each other's
    // folder.
    dir_ = fs::temp_directory_path() /
           ("varkel-activation-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    path_ = dir_ / "registry.json";
    ::setenv("VARKEL_REGISTRY", path_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VARKEL_REGISTRY");
    fs::remove_all(dir_);
  }
  // Writes both steps of a lookup: program identifier to class, then class to module path. A
  // second call replaces the module. A failed assertion here leaves only this method, and the test
  // goes on.
  void Register(const std::string& module) {
    std::string error;
    ASSERT_TRUE(RegistryFile(path_.string())
                    .Edit(
                        [&](RegistryKey& root) {
                          root.Create("Thing.1\\CLSID")->SetValue("", kClassText);
                          root.Create(std::string("CLSID\\") + kClassText + "\\InprocServer32")
                              ->SetValue("", module);
                        },
                        error))
        << error;
  }

  fs::path dir_;
  fs::path path_;
};

TEST_F(Activation, AnUnknownProgramIdentifierOrClassIsNotRegistered) {
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"VARKEL.VarkelCtrl.1", &clsid), CO_E_CLASSSTRING);
  EXPECT_NE(std::string(LastActivationError()).find("VARKEL.VarkelCtrl.1 is not registered"),
            std::string::npos);
  EXPECT_EQ(CLSIDFromProgID(u"", &clsid), CO_E_CLASSSTRING);
  // A backslash separates registry keys, so such a name would point below a key instead of naming
  // a program.
  EXPECT_EQ(CLSIDFromProgID(u"CLSID\\x", &clsid), CO_E_CLASSSTRING);
  // Starts non-null to show that a failed creation clears it.
  void* object = &clsid;
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  EXPECT_NE(std::string(LastActivationError()).find("is not registered"), std::string::npos);
}

TEST_F(Activation, AProgramIdentifierLeadsToItsClass) {
  Register("/nonexistent/libthing.so");
  CLSID clsid{};
  // Registered as Thing.1, so the lookup ignores case. The module path does not exist, which does
  // not matter because only the class is looked up and nothing is loaded.
  ASSERT_EQ(CLSIDFromProgID(u"thing.1", &clsid), S_OK);
  EXPECT_EQ(clsid, kClass);
  EXPECT_STREQ(LastActivationError(), "");
}

TEST_F(Activation, AModuleThatDoesNotLoadOrServeIsReported) {
  void* object = nullptr;
  Register("/nonexistent/libthing.so");
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CO_E_DLLNOTFOUND);
  EXPECT_NE(std::string(LastActivationError()).find("cannot load /nonexistent/libthing.so"),
            std::string::npos);

  // A library that loads but is no component server: the platform layer itself.
  Register(ModulePathOf(reinterpret_cast<const void*>(&CoCreateInstance)));
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CO_E_ERRORINDLL);
  EXPECT_EQ(object, nullptr);
}

TEST_F(Activation, ACorruptRegistryIsAReadErrorWithTheRegistrysWords) {
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and
  // closed before the registry is read.
  std::ofstream(path_) << "{ not json";
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"Thing.1", &clsid), REGDB_E_READREGDB);
  EXPECT_NE(std::string(LastActivationError()).find("is corrupt"), std::string::npos);
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            REGDB_E_READREGDB);
}

}  // namespace
