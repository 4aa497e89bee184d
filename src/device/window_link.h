// What a monitor thread may touch of its control: the control's current
// window, under a lock, for as long as the control lives.
#pragma once

#include <mutex>

#include "platform/apartment.h"

namespace varkel {

class WindowLink {
 public:
  // From any thread. FALSE when the control has no window or is gone.
  BOOL Post(UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(mutex_);
    return window_ ? PostMessageW(window_, message, wParam, lParam) : FALSE;
  }
  bool Detached() {
    std::lock_guard lock(mutex_);
    return detached_;
  }

  // The control's side, on its own thread.
  void SetWindow(HWND window) {
    std::lock_guard lock(mutex_);
    window_ = window;
  }
  void Detach() {
    std::lock_guard lock(mutex_);
    window_ = nullptr;
    detached_ = true;
  }

 private:
  std::mutex mutex_;
  HWND window_ = nullptr;
  bool detached_ = false;
};

}  // namespace varkel
