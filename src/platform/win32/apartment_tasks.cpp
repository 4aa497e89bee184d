#include <winsock2.h>

#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/apartment.h"
#include "platform/message_box.h"

namespace {

// Tells the apartment's window that tasks are queued.
constexpr UINT kTasksQueued = WM_USER + 0x7F00;

thread_local Apartment* t_current = nullptr;

}  // namespace

struct Apartment::State final : MessageHandler {
  std::mutex lock;
  std::deque<std::function<void()>> tasks;
  bool quit = false;     // under lock
  bool running = false;  // a task is on the stack (apartment thread only)
  // How many tasks a dispatch may still run: all, or with a socket watched
  // those queued when the round began (under lock).
  size_t budget = SIZE_MAX;
  std::exception_ptr failure;
  HWND window = nullptr;
  HRESULT entered = E_FAIL;
  // The watched socket, on the apartment's thread only. The event is set by
  // the socket's changes and only wakes the wait: what the socket is ready
  // for is looked up each time (WSAPoll), as poll does on Linux.
  SOCKET socket = INVALID_SOCKET;
  unsigned wanted = 0;
  Apartment::SocketReady ready;
  HANDLE socketEvent = nullptr;

  LRESULT HandleMessage(UINT message, WPARAM, LPARAM) override {
    if (message != kTasksQueued || running) return 0;
    running = true;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard guard(lock);
        if (quit || tasks.empty() || budget == 0) break;
        if (budget != SIZE_MAX) --budget;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      // Exceptions cannot cross the system's frames of the dispatch: Run
      // throws it again.
      try {
        task();
      } catch (...) {
        failure = std::current_exception();
        std::lock_guard guard(lock);
        quit = true;
      }
    }
    running = false;
    return 0;
  }

  // Looks at the watched socket without waiting and serves it when it is
  // ready for what is wanted; false when it is not.
  bool ServeSocket() {
    // Before the look: a change after it sets the event again.
    ResetEvent(socketEvent);
    WSAPOLLFD look{socket, 0, 0};
    if (wanted & Apartment::kReadable) look.events |= POLLRDNORM;
    if (wanted & Apartment::kWritable) look.events |= POLLWRNORM;
    if (WSAPoll(&look, 1, 0) <= 0) return false;
    unsigned events = 0;
    if (look.revents & POLLRDNORM) events |= Apartment::kReadable;
    if (look.revents & POLLWRNORM) events |= Apartment::kWritable;
    if (look.revents & (POLLERR | POLLHUP | POLLNVAL)) events |= Apartment::kBroken;
    if (!events) return false;
    // Taken out while it runs: it may unwatch the socket, or watch another.
    struct Restore {
      State& state;
      Apartment::SocketReady ready;
      const SOCKET socket;
      ~Restore() {
        if (state.socket == socket && !state.ready) state.ready = std::move(ready);
      }
    } serving{*this, std::move(ready), socket};
    serving.ready(events);
    return true;
  }

  void Unwatch() {
    if (socket == INVALID_SOCKET) return;
    WSAEventSelect(socket, nullptr, 0);
    socket = INVALID_SOCKET;
    wanted = 0;
    ready = nullptr;
  }
};

Apartment::Apartment() : state_(new State) {
  state_->entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  state_->window = CreateMessageWindow(state_);
  WatchThreadMessageBoxes(true);
  t_current = this;
}

Apartment::~Apartment() {
  Quit();
  t_current = nullptr;
  WatchThreadMessageBoxes(false);
  state_->Unwatch();
  if (state_->socketEvent) CloseHandle(state_->socketEvent);
  if (state_->window) DestroyWindow(state_->window);
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard guard(state_->lock);
    dropped.swap(state_->tasks);
  }
  dropped.clear();
  if (SUCCEEDED(state_->entered)) CoUninitialize();
  delete state_;
}

Apartment* Apartment::Current() {
  return t_current;
}

bool Apartment::Post(std::function<void()> task) {
  if (!task) return false;
  {
    std::lock_guard guard(state_->lock);
    if (state_->quit || !state_->window) return false;
    state_->tasks.push_back(std::move(task));
  }
  // One wake-up may carry several tasks; a lost one is made up by the next.
  PostMessageW(state_->window, kTasksQueued, 0, 0);
  return true;
}

void Apartment::Run() {
  State& state = *state_;
  MSG msg;
  bool ended = false;
  while (!ended) {
    {
      std::lock_guard guard(state.lock);
      if (state.quit) break;
    }
    if (state.socket == INVALID_SOCKET) {
      if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      continue;
    }
    // A round: the tasks queued now and the thread's messages, then the
    // socket; tasks posted meanwhile wait for the next round.
    bool tasksQueued;
    {
      std::lock_guard guard(state.lock);
      state.budget = state.tasks.size();
      tasksQueued = state.budget > 0;
    }
    if (tasksQueued) PostMessageW(state.window, kTasksQueued, 0, 0);
    for (int n = 0; n < 64 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
      if (msg.message == WM_QUIT) {
        ended = true;
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    {
      std::lock_guard guard(state.lock);
      state.budget = SIZE_MAX;
      tasksQueued = !state.tasks.empty();
    }
    if (ended || state.socket == INVALID_SOCKET || state.ServeSocket() || tasksQueued) continue;
    // Nothing to do: wait for a message or the socket.
    MsgWaitForMultipleObjectsEx(1, &state.socketEvent, INFINITE, QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
  if (state.failure) std::rethrow_exception(std::exchange(state.failure, nullptr));
}

void Apartment::Quit() {
  {
    std::lock_guard guard(state_->lock);
    if (state_->quit) return;
    state_->quit = true;
  }
  if (state_->window) PostMessageW(state_->window, kTasksQueued, 0, 0);
}

bool Apartment::WatchSocket(SocketHandle socket, SocketReady ready) {
  State& state = *state_;
  if (t_current != this || state.socket != INVALID_SOCKET || socket == INVALID_SOCKET || !ready) {
    return false;
  }
  if (!state.socketEvent) state.socketEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!state.socketEvent ||
      WSAEventSelect(socket, state.socketEvent, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
    return false;
  }
  state.socket = socket;
  state.wanted = kReadable;
  state.ready = std::move(ready);
  return true;
}

void Apartment::WantSocket(unsigned events) {
  if (t_current == this) state_->wanted = events;
}

void Apartment::UnwatchSocket() {
  if (t_current == this) state_->Unwatch();
}
