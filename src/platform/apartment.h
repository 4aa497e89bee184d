// Single-threaded apartments: a thread with a message queue. Every call,
// message and callback of a control runs on the apartment that made it.
// Windows are handles in a process-wide table, each bound to the apartment
// thread that created it; posting to a destroyed handle fails.
#pragma once

#include <functional>

#include "platform/com.h"

using HWND = struct WindowObject*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr UINT WM_USER = 0x0400;

class MessageHandler {
 public:
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

 protected:
  ~MessageHandler() = default;
};

// Frees what a posted message carries when it can no longer be delivered
// (its window was destroyed, or its apartment ended, while it was queued).
using DiscardMessage = void (*)(UINT message, WPARAM wParam, LPARAM lParam);

class Apartment {
 public:
  // Binds the apartment to the calling thread.
  Apartment();
  ~Apartment();
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

  // The calling thread's apartment, or null.
  static Apartment* Current();

  // Queues a task from any thread; false once the apartment has quit.
  bool Post(std::function<void()> task);
  // Runs tasks and window messages in posting order until Quit.
  void Run();
  // Ends Run from any thread; queued work is discarded.
  void Quit();

 private:
  struct State;
  State* state_;
  friend class ApartmentAccess;
};

// Creates a window on the calling thread's apartment (null without one).
HWND CreateMessageWindow(MessageHandler* handler, DiscardMessage discard = nullptr);
// On the owning thread. Messages still queued for it are discarded.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
// From any thread. FALSE when the window no longer exists.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
