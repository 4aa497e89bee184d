// One module for a whole suite, as one host process has; its failed device
// library load (VARKEL_DEVICE_LIB names no file) is a kept notice.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/module_choice.h"
#include "host/page/notices.h"

namespace varkel::host {

class ModuleSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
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
