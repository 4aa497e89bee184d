// A GoogleTest fixture over the scripted device library: each test starts
// from an empty script and ends with the whole conversation held (no
// mismatch, no step left unsent).
#pragma once

#include <gtest/gtest.h>

#include "device/device_library.h"
#if defined(_WIN32)
#include "platform/library.h"
#endif
#include "scripted_device.h"

namespace varkel::test {

class ScriptedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module bound this very library (VARKEL_DEVICE_LIB in the test's ENV).
#if defined(_WIN32)
    // The test reaches the exports through its import thunks: the module it
    // took Reset from is the one to be bound.
    ASSERT_EQ(g_hDeviceLib, ModuleHandleOf(reinterpret_cast<const void*>(&Reset)))
        << "the scripted library is not bound";
#else
    ASSERT_EQ(g_pell.PellTransmit, &::PellTransmit) << "the scripted library is not bound";
#endif
    Reset();
  }
  void TearDown() override {
    EXPECT_EQ(Mismatch(), "");
    EXPECT_EQ(StepsLeft(), 0u) << "steps of the script were never sent";
  }
};

}  // namespace varkel::test
