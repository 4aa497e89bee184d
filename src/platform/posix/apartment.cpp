#include "platform/apartment.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <shared_mutex>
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

// How Run waits when there is nothing to do: on the condition, or, with a
// socket watched, in poll on the socket and an eventfd that posts write.
enum class Sleep { kAwake, kOnCondition, kOnPoll };

struct Apartment::State {
  std::thread::id owner = std::this_thread::get_id();
  Apartment* previous = nullptr;  // the thread's apartment before this one
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Entry> queue;
  bool ended = false;
  Sleep sleep = Sleep::kAwake;
  int wakeFd = -1;  // made with the first watched socket
  // On the owner's thread only.
  SocketHandle socket = -1;
  unsigned wanted = 0;
  Apartment::SocketReady ready;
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
// apartment's queue. Posts and deliveries share it, so one thread posting to
// many windows does not hold up their threads. An apartment leaves it before
// its state goes: while a post holds it, the window's state stays. Never
// destroyed: detached threads may post during exit.
struct WindowTable {
  std::shared_mutex mutex;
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

// Under the state's lock, after queueing or ending: Run is to look again.
// Only a sleeping Run is woken, so a post from the apartment's own thread
// costs no system call. Returns how it sleeps, for WakeFrom.
Sleep TakeSleeper(State& state) {
  const Sleep sleep = state.sleep;
  state.sleep = Sleep::kAwake;
  return sleep;
}

// Wakes what TakeSleeper found, while the state cannot go.
void WakeFrom(State& state, Sleep sleep) {
  if (sleep == Sleep::kOnCondition) {
    state.wake.notify_one();
  } else if (sleep == Sleep::kOnPoll) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(state.wakeFd, &one, sizeof one);
  }
}

void Wake(State& state) {
  WakeFrom(state, TakeSleeper(state));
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
    Wake(state);
  }
  Discard(dropped);
}

// Waits (timeout -1) or only looks (0) for the watched socket or a wake, and
// serves the socket if it is ready.
void PollSocket(State& state, int timeout) {
  pollfd fds[2] = {{state.wakeFd, POLLIN, 0}, {state.socket, 0, 0}};
  if (state.wanted & Apartment::kReadable) fds[1].events |= POLLIN;
  if (state.wanted & Apartment::kWritable) fds[1].events |= POLLOUT;
  const int n = ::poll(fds, 2, timeout);
  {
    std::lock_guard lock(state.mutex);
    state.sleep = Sleep::kAwake;
  }
  if (n <= 0) return;
  if (fds[0].revents & POLLIN) {
    uint64_t count;
    [[maybe_unused]] const ssize_t drained = ::read(state.wakeFd, &count, sizeof count);
  }
  const short got = fds[1].revents;
  unsigned events = 0;
  if (got & POLLIN) events |= Apartment::kReadable;
  if (got & POLLOUT) events |= Apartment::kWritable;
  if (got & (POLLERR | POLLHUP | POLLNVAL)) events |= Apartment::kBroken;
  if (!events) return;
  // Taken out while it runs: it may unwatch the socket, or watch another.
  struct Restore {
    State& state;
    Apartment::SocketReady ready;
    const SocketHandle socket;
    ~Restore() {
      if (state.socket == socket && !state.ready) state.ready = std::move(ready);
    }
  } running{state, std::move(state.ready), state.socket};
  running.ready(events);
}

void Deliver(const Entry& entry) {
  MessageHandler* handler = nullptr;
  {
    WindowTable& table = Table();
    std::shared_lock lock(table.mutex);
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
  // Posts fail from here on, so what the callback holds may let go.
  SocketReady ready = std::move(state_->ready);
  state_->socket = -1;
  ready = nullptr;
  if (state_->wakeFd >= 0) ::close(state_->wakeFd);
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
  Wake(*state_);
  return true;
}

void Apartment::Run() {
  State& state = *state_;
  for (;;) {
    // A round: what is queued now, then a look at the socket.
    size_t round;
    {
      std::unique_lock lock(state.mutex);
      if (state.socket < 0) {
        state.sleep = Sleep::kOnCondition;
        state.wake.wait(lock, [&] { return state.ended || !state.queue.empty(); });
        state.sleep = Sleep::kAwake;
      }
      if (state.ended) return;
      round = state.queue.size();
      if (round == 0) state.sleep = Sleep::kOnPoll;
    }
    for (; round > 0; --round) {
      Entry entry;
      {
        std::lock_guard lock(state.mutex);
        if (state.ended) return;
        // A destroyed window may have taken its messages out.
        if (state.queue.empty()) break;
        entry = std::move(state.queue.front());
        state.queue.pop_front();
      }
      if (entry.window) {
        Deliver(entry);
      } else {
        entry.task();
      }
      // The socket may have been unwatched by the task; the rest of the
      // round goes on.
    }
    if (state.socket >= 0) {
      bool idle;
      {
        // Nothing came during the round: the look at the socket can wait.
        std::lock_guard lock(state.mutex);
        if (state.sleep == Sleep::kAwake && state.queue.empty() && !state.ended) {
          state.sleep = Sleep::kOnPoll;
        }
        idle = state.sleep == Sleep::kOnPoll;
      }
      PollSocket(state, idle ? -1 : 0);
    } else {
      std::lock_guard lock(state.mutex);
      state.sleep = Sleep::kAwake;
    }
  }
}

void Apartment::Quit() {
  End(*state_);
}

bool Apartment::WatchSocket(SocketHandle socket, SocketReady ready) {
  State& state = *state_;
  if (state.owner != std::this_thread::get_id() || state.socket >= 0 || socket < 0 || !ready) {
    return false;
  }
  if (state.wakeFd < 0) {
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return false;
    std::lock_guard lock(state.mutex);
    state.wakeFd = fd;
  }
  state.socket = socket;
  state.wanted = kReadable;
  state.ready = std::move(ready);
  return true;
}

void Apartment::WantSocket(unsigned events) {
  if (state_->owner == std::this_thread::get_id()) state_->wanted = events;
}

void Apartment::UnwatchSocket() {
  if (state_->owner != std::this_thread::get_id()) return;
  state_->socket = -1;
  state_->wanted = 0;
  state_->ready = nullptr;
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
  std::shared_lock lock(table.mutex);
  return table.windows.contains(Id(window)) ? TRUE : FALSE;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowTable& table = Table();
  std::shared_lock lock(table.mutex);
  auto it = table.windows.find(Id(window));
  if (it == table.windows.end()) return FALSE;
  State& state = *it->second.apartment;
  Sleep sleeper;
  {
    std::lock_guard queueLock(state.mutex);
    if (state.ended) return FALSE;
    Entry& entry = state.queue.emplace_back();
    entry.window = Id(window);
    entry.message = message;
    entry.wParam = wParam;
    entry.lParam = lParam;
    entry.discard = it->second.discard;
    sleeper = TakeSleeper(state);
  }
  // Outside the queue's lock, so the woken thread does not wait for it.
  WakeFrom(state, sleeper);
  return TRUE;
}
