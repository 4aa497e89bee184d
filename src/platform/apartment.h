// Single-threaded apartments: a thread with a message queue. Every call,
// message and callback of a control runs on the apartment that made it.
// posix/ keeps windows as handles in a process-wide table, each bound to the
// apartment thread that created it; posting to a destroyed handle fails, and
// handles are never reused, so a stale one cannot reach a newer window.
// win32/ enters a real COM apartment and makes real message-only windows.
#pragma once

#include <functional>

#include "platform/com.h"

#ifndef _WIN32
// The window API's names, from windows.h on Windows.
using HWND = struct WindowObject*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr UINT WM_USER = 0x0400;

// On the owning thread (FALSE elsewhere). Messages still queued for it are
// discarded before it returns.
BOOL DestroyWindow(HWND window);
// From any thread.
BOOL IsWindow(HWND window);
// From any thread. FALSE when the window no longer exists or its apartment
// has ended; the caller then still owns what the message carries.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
#endif

// A socket's handle: a descriptor, or a SOCKET on Windows.
#ifdef _WIN32
using SocketHandle = UINT_PTR;
#else
using SocketHandle = int;
#endif

// A window's procedure; runs on the window's apartment thread.
class MessageHandler {
 public:
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

 protected:
  ~MessageHandler() = default;
};

// Frees what a posted message carries when it can no longer be delivered
// (its window was destroyed, or its apartment ended, while it was queued).
// Runs on the thread that destroyed the window or ended the apartment. A
// message whose post failed is not passed here: its sender still owns it.
using DiscardMessage = void (*)(UINT message, WPARAM wParam, LPARAM lParam);

// Creates a message window on the calling thread's apartment (null without
// one, when it has quit, without a handler or on failure). The handler must
// outlive the window; DestroyWindow ends it.
HWND CreateMessageWindow(MessageHandler* handler, DiscardMessage discard = nullptr);

// What a host runs its pages on. Message boxes raised on its thread go to the
// message-box sink when one is set.
class Apartment {
 public:
  // Enters the apartment on the calling thread (until it is destroyed, there).
  Apartment();
  // Ends the apartment (as Quit does), drops what is still queued, destroys
  // the windows it still has and leaves the apartment.
  ~Apartment();
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

  // The calling thread's apartment, or null.
  static Apartment* Current();

  // Queues a task from any thread; false (and the task dropped) once the
  // apartment has quit, or for an empty task.
  bool Post(std::function<void()> task);
  // On the apartment's thread: runs tasks in posting order and dispatches
  // window messages, waiting for more, until Quit. A task runs only after
  // the one before has returned, also when that one waits in a modal loop.
  // An exception from a task leaves Run.
  void Run();
  // From any thread: ends Run after the task or message at hand. What is
  // still queued is dropped (messages through their window's DiscardMessage),
  // and every later post fails.
  void Quit();

  // What a watched socket is ready for. kBroken (an error, or both
  // directions closed) is reported whether asked for or not.
  enum SocketEvents : unsigned { kReadable = 1, kWritable = 2, kBroken = 4 };
  using SocketReady = std::function<void(unsigned events)>;
  // On the apartment's thread: Run waits on this socket beside the queue and
  // runs `ready` there, between tasks and messages, while the socket is ready
  // for what WantSocket asks (at first: kReadable). What was queued before
  // the socket was last looked at runs first, so neither starves the other.
  // One socket per apartment; false when one is watched, or no wait can be
  // made. On Windows the socket is non-blocking from then on.
  bool WatchSocket(SocketHandle socket, SocketReady ready);
  // On the apartment's thread: what the watched socket is waited for now
  // (0 pauses it).
  void WantSocket(unsigned events);
  // On the apartment's thread, also from `ready`: forgets the socket (which
  // the caller still owns) and its callback. The apartment's end does too.
  void UnwatchSocket();

 private:
  struct State;
  State* state_;
  // The POSIX half's windows reach the apartment's queue through it.
  friend class ApartmentAccess;
};
