// The loader, run in the test process: each case binds a CDeviceLibrary of
// its own under a device-library setting of its own. The binary and our test
// device libraries share one output folder, where the loader looks for bare
// names; PellCommand.dll there stands for the fallback library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "control/resources.h"
#include "device/device_calls.h"
#include "device/device_library.h"
#include "platform/message_box.h"

namespace varkel {
namespace {

std::string OutputFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
}

// The handle of a library this process has loaded, or null.
HMODULE Loaded(const std::string& path) {
  HMODULE h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);  // only the loader's own reference remains
  return h;
}

struct Box {
  std::u16string text;
  std::u16string caption;
  UINT type;
};

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousSink_ =
        SetMessageBoxSink([this](std::u16string_view text, std::u16string_view caption, UINT type) {
          boxes_.push_back({std::u16string(text), std::u16string(caption), type});
        });
  }
  void TearDown() override {
    library_.reset();
    SetMessageBoxSink(previousSink_);
    SetStringTable(ModuleStrings());
    unsetenv("VARKEL_DEVICE_LIB");
  }
  // Binds with the setting naming the library; nullopt leaves string 3 out.
  void Bind(const std::optional<std::string>& setting) {
    if (setting) {
      setenv("VARKEL_DEVICE_LIB", setting->c_str(), 1);
    } else {
      SetStringTable({});
    }
    library_.emplace();
  }

  std::vector<Box> boxes_;
  std::optional<CDeviceLibrary> library_;

 private:
  MessageBoxSink previousSink_;
};

struct NameCase {
  const char* name;
  std::optional<std::string> setting;
  bool fallback;  // PellCommand.dll is what gets bound
};
// Named in the test's name and its messages.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name;
}

class LoaderName : public LoaderTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(LoaderName, FallsBackOnlyForNamesShorterThanThreeCharacters) {
  Bind(GetParam().setting);
  if (GetParam().fallback) {
    EXPECT_NE(g_hDeviceLib, nullptr);
    EXPECT_EQ(g_hDeviceLib, Loaded(OutputFolder() + "PellCommand.dll"));
    EXPECT_TRUE(boxes_.empty());
  } else {
    // Three characters are a name of their own, tried with no fallback.
    EXPECT_EQ(g_hDeviceLib, nullptr);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, u"Load PellCommand dll file failed.");
    EXPECT_EQ(boxes_[0].caption, u"Error");
    EXPECT_EQ(boxes_[0].type, MB_OK | MB_ICONERROR);
  }
}

INSTANTIATE_TEST_SUITE_P(Names, LoaderName,
                         ::testing::Values(NameCase{"Missing", std::nullopt, true},
                                           NameCase{"OneCharacter", "a", true},
                                           NameCase{"TwoCharacters", "ab", true},
                                           NameCase{"ThreeCharacters", "a.z", false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(LoaderTest, NamedLibraryIsBoundWithoutAMessage) {
  const std::string path = OutputFolder() + "libvarkel-fake-no-atr.so";
  Bind(path);
  EXPECT_EQ(g_hDeviceLib, Loaded(path));
  EXPECT_TRUE(boxes_.empty());
  // A bare name is found beside the module.
  library_.reset();
  Bind("libvarkel-fake-no-atr.so");
  EXPECT_EQ(g_hDeviceLib, Loaded(path));
  library_.reset();
  EXPECT_EQ(g_hDeviceLib, nullptr);
}

TEST_F(LoaderTest, MissingExportFailsAtOnceAndTheOthersReachTheLibrary) {
  Bind(OutputFolder() + "libvarkel-fake-no-atr.so");
  ASSERT_NE(g_hDeviceLib, nullptr);
  EXPECT_EQ(g_pell.PellGetATR, nullptr);

  uint8_t atr[64] = {0xEE};
  uint32_t atrLength = sizeof atr;
  EXPECT_EQ(device::GetATR(1, atr, &atrLength), ResultCode::kProcNotFound);
  EXPECT_EQ(atrLength, sizeof atr);
  EXPECT_EQ(atr[0], 0xEE);

  uint32_t size = 0, word = 0, state = 0, card = 0, length = 0, sw = 0;
  EXPECT_EQ(device::ListReaders(nullptr, &size, &word), ResultCode::kOk);
  EXPECT_EQ(size, 13u);
  EXPECT_EQ(device::GetDevState("Fake Reader", &state), ResultCode::kOk);
  EXPECT_EQ(state, pell::kStatePresent);
  EXPECT_EQ(device::ConnectDev("Fake Reader", &card), ResultCode::kOk);
  EXPECT_EQ(card, 0x1234u);
  const uint8_t command[] = {0x00, 0xA4, 0x00, 0x00};
  uint8_t response[512];
  length = sizeof response;
  EXPECT_EQ(device::Transmit(card, command, sizeof command, response, &length, &sw),
            ResultCode::kOk);
  EXPECT_EQ(sw, 0x9000u);
  device::DisconnectDev(card);
  char name[200];
  uint32_t capacity = sizeof name, event = 0;
  EXPECT_TRUE(device::CanWaitForDevEvent());
  EXPECT_EQ(device::WaitForDevEvent(name, &capacity, &event), ResultCode{0x5A5A});
}

TEST_F(LoaderTest, WithoutALibraryEveryCallFailsAtOnce) {
  Bind("/nonexistent/libvarkel-none.so");
  EXPECT_EQ(g_hDeviceLib, nullptr);
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_FALSE(device::CanWaitForDevEvent());

  uint32_t size = 7, word = 0, state = 7, card = 7, length = 7, sw = 7;
  uint8_t bytes[8] = {};
  char name[200];
  uint32_t capacity = sizeof name, event = 7;
  EXPECT_EQ(device::ListReaders(nullptr, &size, &word), ResultCode::kProcNotFound);
  EXPECT_EQ(device::GetDevState("r", &state), ResultCode::kProcNotFound);
  EXPECT_EQ(device::ConnectDev("r", &card), ResultCode::kProcNotFound);
  EXPECT_EQ(device::Transmit(1, bytes, 4, bytes, &length, &sw), ResultCode::kProcNotFound);
  EXPECT_EQ(device::GetATR(1, bytes, &length), ResultCode::kProcNotFound);
  EXPECT_EQ(device::WaitForDevEvent(name, &capacity, &event), ResultCode::kProcNotFound);
  device::DisconnectDev(1);  // does nothing
  // Nothing was written through the out parameters.
  EXPECT_EQ(size + state + card + length + sw + event, 42u);
}

}  // namespace
}  // namespace varkel
