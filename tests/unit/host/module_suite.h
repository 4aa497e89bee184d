// One module for a whole suite, as one host process has; its failed device
// library load (VARKEL_DEVICE_LIB names no file) is a kept notice.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "host/module_choice.h"
#include "host/page/notices.h"

namespace varkel::host {

class ModuleSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set here, so that the suite runs the same by hand as under ctest.
    const auto absent =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "no-such-device-library.so";
    ::setenv("VARKEL_DEVICE_LIB", absent.c_str(), 1);
    notices_ = new NoticeBoard;
    std::string error;
    controls_ = ControlSource::Load({}, &error).release();
    ASSERT_NE(controls_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete controls_;
    delete notices_;
    controls_ = nullptr;
    notices_ = nullptr;
  }

  static inline NoticeBoard* notices_ = nullptr;
  static inline ControlSource* controls_ = nullptr;
};

}  // namespace varkel::host
