// The Win32 half of windows: a real message-only window whose procedure is
// one of our handlers; the apartment is the thread's own message queue.
#pragma once

#include "platform/com.h"

// A window's procedure; runs on the thread that created the window.
class MessageHandler {
 public:
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

 protected:
  ~MessageHandler() = default;
};

// Frees what a posted message carries when it was still queued as its window
// was destroyed. A message whose post failed is not passed here: its sender
// still owns it.
using DiscardMessage = void (*)(UINT message, WPARAM wParam, LPARAM lParam);

// A message-only window on the calling thread (null without a handler or on
// failure). The handler must outlive the window; DestroyWindow ends it.
HWND CreateMessageWindow(MessageHandler* handler, DiscardMessage discard = nullptr);
