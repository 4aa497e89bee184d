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
  std::exception_ptr failure;
  HWND window = nullptr;
  HRESULT entered = E_FAIL;

  LRESULT HandleMessage(UINT message, WPARAM, LPARAM) override {
    if (message != kTasksQueued || running) return 0;
    running = true;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard guard(lock);
        if (quit || tasks.empty()) break;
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
  MSG msg;
  for (;;) {
    {
      std::lock_guard guard(state_->lock);
      if (state_->quit) break;
    }
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (state_->failure) std::rethrow_exception(std::exchange(state_->failure, nullptr));
}

void Apartment::Quit() {
  {
    std::lock_guard guard(state_->lock);
    if (state_->quit) return;
    state_->quit = true;
  }
  if (state_->window) PostMessageW(state_->window, kTasksQueued, 0, 0);
}
