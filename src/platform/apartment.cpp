#include "platform/apartment.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace {

// One queue for tasks and window messages, so both run in posting order.
struct Entry {
  uintptr_t window = 0;  // 0 for a task
  std::function<void()> task;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DiscardMessage discard = nullptr;
};

void Discard(std::deque<Entry>& entries) {
  for (const Entry& e : entries) {
    if (e.window && e.discard) e.discard(e.message, e.wParam, e.lParam);
  }
}

}  // namespace

struct Apartment::State {
  std::thread::id owner = std::this_thread::get_id();
  Apartment* previous = nullptr;  // the thread's apartment before this one
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Entry> queue;
  bool ended = false;
};

class ApartmentAccess {
 public:
  using State = Apartment::State;
  static State& Of(Apartment& apartment) { return *apartment.state_; }
};

namespace {

using State = ApartmentAccess::State;

thread_local Apartment* t_current = nullptr;

struct Window {
  State* apartment;
  MessageHandler* handler;
  DiscardMessage discard;
};

// Process-wide. Handles count up and are never given out twice, so a stale
// handle can never reach a newer window. Lock order: this table, then an
// apartment's queue. Never destroyed: detached threads may post during exit.
struct WindowTable {
  std::mutex mutex;
  std::unordered_map<uintptr_t, Window> windows;
  uintptr_t next = 1;
};

WindowTable& Table() {
  static auto& table = *new WindowTable;
  return table;
}

uintptr_t Id(HWND window) {
  return reinterpret_cast<uintptr_t>(window);
}

// Marks the apartment ended and discards what is queued; later posts fail.
void End(State& state) {
  std::deque<Entry> dropped;
  {
    // Woken under the lock: once Run sees the end, its thread may destroy the
    // state, so nothing here touches it after the lock is released.
    std::lock_guard lock(state.mutex);
    state.ended = true;
    dropped.swap(state.queue);
    state.wake.notify_all();
  }
  Discard(dropped);
}

void Deliver(const Entry& entry) {
  MessageHandler* handler = nullptr;
  {
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    if (auto it = table.windows.find(entry.window); it != table.windows.end()) {
      handler = it->second.handler;
    }
  }
  if (handler) {
    handler->HandleMessage(entry.message, entry.wParam, entry.lParam);
  } else if (entry.discard) {
    entry.discard(entry.message, entry.wParam, entry.lParam);
  }
}

}  // namespace

Apartment::Apartment() : state_(new State) {
  state_->previous = t_current;
  t_current = this;
}

Apartment::~Apartment() {
  {
    // The thread's windows go with it; posts to them fail from now on.
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    std::erase_if(table.windows, [&](const auto& w) { return w.second.apartment == state_; });
  }
  End(*state_);
  if (t_current == this) t_current = state_->previous;
  delete state_;
}

Apartment* Apartment::Current() {
  return t_current;
}

bool Apartment::Post(std::function<void()> task) {
  if (!task) return false;
  // Woken under the lock, as in End: the task may end the apartment.
  std::lock_guard lock(state_->mutex);
  if (state_->ended) return false;
  state_->queue.emplace_back().task = std::move(task);
  state_->wake.notify_one();
  return true;
}

void Apartment::Run() {
  for (;;) {
    Entry entry;
    {
      std::unique_lock lock(state_->mutex);
      state_->wake.wait(lock, [&] { return state_->ended || !state_->queue.empty(); });
      if (state_->ended) return;
      entry = std::move(state_->queue.front());
      state_->queue.pop_front();
    }
    if (entry.window) {
      Deliver(entry);
    } else {
      entry.task();
    }
  }
}

void Apartment::Quit() {
  End(*state_);
}

HWND CreateMessageWindow(MessageHandler* handler, DiscardMessage discard) {
  Apartment* apartment = Apartment::Current();
  if (!apartment || !handler) return nullptr;
  State& state = ApartmentAccess::Of(*apartment);
  {
    std::lock_guard lock(state.mutex);
    if (state.ended) return nullptr;
  }
  WindowTable& table = Table();
  std::lock_guard lock(table.mutex);
  const uintptr_t id = table.next++;
  table.windows.emplace(id, Window{&state, handler, discard});
  return reinterpret_cast<HWND>(id);
}

BOOL DestroyWindow(HWND window) {
  State* state;
  {
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.windows.find(Id(window));
    if (it == table.windows.end()) return FALSE;
    state = it->second.apartment;
    if (state->owner != std::this_thread::get_id()) return FALSE;
    table.windows.erase(it);
  }
  // Posts that found the window finished under the table lock, so every
  // message it will ever get is in the queue now.
  std::deque<Entry> dropped;
  {
    std::lock_guard lock(state->mutex);
    std::deque<Entry> kept;
    for (Entry& e : state->queue) (e.window == Id(window) ? dropped : kept).push_back(std::move(e));
    state->queue.swap(kept);
  }
  Discard(dropped);
  return TRUE;
}

BOOL IsWindow(HWND window) {
  WindowTable& table = Table();
  std::lock_guard lock(table.mutex);
  return table.windows.contains(Id(window)) ? TRUE : FALSE;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.windows.find(Id(window));
  if (it == table.windows.end()) return FALSE;
  State& state = *it->second.apartment;
  {
    std::lock_guard queueLock(state.mutex);
    if (state.ended) return FALSE;
    Entry& entry = state.queue.emplace_back();
    entry.window = Id(window);
    entry.message = message;
    entry.wParam = wParam;
    entry.lParam = lParam;
    entry.discard = it->second.discard;
  }
  state.wake.notify_one();
  return TRUE;
}
