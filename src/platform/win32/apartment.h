// The Win32 half of windows: a real message-only window whose procedure is
// one of our handlers; the apartment is the thread's own message queue.
#pragma once

#include <functional>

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

// A socket's handle (a SOCKET).
using SocketHandle = UINT_PTR;

// A single-threaded apartment of the real COM on the calling thread, with
// a queue of tasks carried by the thread's messages: what a host runs its
// pages on. Message boxes raised on its thread go to the message-box sink
// when one is set.
class Apartment {
 public:
  // Enters the apartment on the calling thread (until it is destroyed, there).
  Apartment();
  // Ends the apartment (as Quit does), drops what is still queued and leaves
  // the apartment.
  ~Apartment();
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

  // The calling thread's apartment, or null.
  static Apartment* Current();

  // Queues a task from any thread; false (and the task dropped) once the
  // apartment has quit, or for an empty task.
  bool Post(std::function<void()> task);
  // On the apartment's thread: runs tasks in posting order and dispatches
  // the thread's window messages, waiting for more, until Quit. A task runs
  // only after the one before has returned, also when that one waits in a
  // modal loop. An exception from a task leaves Run.
  void Run();
  // From any thread: ends Run after the task or message at hand; every later
  // post fails.
  void Quit();

  // What a watched socket is ready for. kBroken (an error, or both
  // directions closed) is reported whether asked for or not.
  enum SocketEvents : unsigned { kReadable = 1, kWritable = 2, kBroken = 4 };
  using SocketReady = std::function<void(unsigned events)>;
  // On the apartment's thread: Run waits on this socket beside the thread's
  // messages and runs `ready` there, between them, while the socket is ready
  // for what WantSocket asks (at first: kReadable). The messages queued
  // before the socket was last looked at are handled first, so neither
  // starves the other. One socket per apartment; false when one is watched,
  // or no wait can be made. The socket is non-blocking from then on.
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
};
