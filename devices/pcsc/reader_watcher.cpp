#include "reader_watcher.h"

#include <algorithm>

#include "device/pell.h"

namespace varkel::pcsc {

ReaderWatcher::ReaderWatcher(PcscApi& api, EventHub& hub, WatchTiming timing)
    : api_(api), hub_(hub), timing_(timing) {}

ReaderWatcher::~ReaderWatcher() {
  Stop();
}

void ReaderWatcher::Start() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return;
  running_ = true;
  thread_ = std::thread(&ReaderWatcher::Run, this);
}

LONG ReaderWatcher::StartWatching() {
  Start();
  std::unique_lock lock(mutex_);
  roundDone_.wait(lock, [&] { return settled_ || failure_ != SCARD_S_SUCCESS || !running_; });
  if (settled_) return SCARD_S_SUCCESS;
  return running_ ? failure_ : SCARD_E_CANCELLED;
}

void ReaderWatcher::Stop() {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) return;
  stopping_ = true;
  wake_.notify_all();
  // A cancel that comes just before the status call starts is lost, so it is
  // repeated until the thread has ended.
  while (running_) {
    if (hasContext_) api_.Cancel(context_);
    wake_.wait_for(lock, std::chrono::milliseconds(20));
  }
  lock.unlock();
  thread_.join();
}

void ReaderWatcher::Run() {
  auto backoff = timing_.backoffMin;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    LONG result = Connect();
    if (result == SCARD_S_SUCCESS) {
      std::vector<std::string> names;
      result = api_.ListReaders(context_, &names);
      if (result == SCARD_S_SUCCESS) {
        Reconcile(names);
        result = WatchOnce();
      }
    }
    RoundDone(result);
    if (result == SCARD_S_SUCCESS || result == SCARD_E_TIMEOUT) {
      backoff = timing_.backoffMin;
      continue;
    }
    if (result == SCARD_E_CANCELLED) continue;
    if (IsServiceLoss(result)) Disconnect();
    Pause(&backoff);
  }
  Disconnect();
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  wake_.notify_all();
  roundDone_.notify_all();
}

void ReaderWatcher::RoundDone(LONG result) {
  // Readers listed later are not quiet: a key they bring is an insertion.
  const bool settled = !firstListing_ && std::none_of(readers_.begin(), readers_.end(),
                                                      [](const Reader& r) { return r.quiet; });
  const bool failed =
      result != SCARD_S_SUCCESS && result != SCARD_E_TIMEOUT && result != SCARD_E_CANCELLED;
  {
    std::lock_guard lock(mutex_);
    settled_ = settled_ || settled;
    failure_ = failed ? result : SCARD_S_SUCCESS;
  }
  roundDone_.notify_all();
}

LONG ReaderWatcher::Connect() {
  if (hasContext_) return SCARD_S_SUCCESS;
  SCARDCONTEXT context = 0;
  LONG result = api_.EstablishContext(&context);
  if (result != SCARD_S_SUCCESS) return result;
  {
    std::lock_guard lock(mutex_);
    context_ = context;
    hasContext_ = true;
  }
  // Event counters belong to the pcscd that gave them; presence is kept, so
  // what changed while pcscd was away is reported once it is back.
  for (Reader& reader : readers_) reader.state = SCARD_STATE_UNAWARE;
  pnpState_ = SCARD_STATE_UNAWARE;
  return SCARD_S_SUCCESS;
}

void ReaderWatcher::Disconnect() {
  std::lock_guard lock(mutex_);
  if (!hasContext_) return;
  api_.ReleaseContext(context_);
  hasContext_ = false;
}

void ReaderWatcher::Reconcile(const std::vector<std::string>& names) {
  auto listed = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  // A reader that went away with a key in it (a USB key is its own reader).
  for (const Reader& reader : readers_) {
    if (reader.present && !listed(reader.name)) hub_.Publish(reader.name, pell::kEventRemove);
  }
  std::vector<Reader> next;
  next.reserve(names.size());
  for (const std::string& name : names) {
    auto known = std::find_if(readers_.begin(), readers_.end(),
                              [&](const Reader& reader) { return reader.name == name; });
    if (known != readers_.end()) {
      next.push_back(std::move(*known));
    } else {
      next.push_back(Reader{.name = name, .quiet = firstListing_});
    }
  }
  readers_ = std::move(next);
  firstListing_ = false;
}

LONG ReaderWatcher::WatchOnce() {
  // The readers, then the plug-and-play pseudo reader.
  const size_t total = readers_.size() + 1;
  std::vector<SCARD_READERSTATE> states(total);
  for (size_t i = 0; i < readers_.size(); ++i) {
    states[i].szReader = readers_[i].name.c_str();
    states[i].dwCurrentState = readers_[i].state;
  }
  states.back().szReader = kPnpReader;
  states.back().dwCurrentState = pnpState_;

  size_t begin = 0;
  size_t end = total;
  DWORD timeout = INFINITE;
  if (total > kMaxStatusEntries) {
    // No one call takes them all: watch each batch in turn. A change in a
    // batch that is not being watched is still seen when its turn comes,
    // since each entry carries the state last seen.
    const size_t batches = (total + kMaxStatusEntries - 1) / kMaxStatusEntries;
    begin = (nextBatch_++ % batches) * kMaxStatusEntries;
    end = std::min(total, begin + kMaxStatusEntries);
    timeout = static_cast<DWORD>(timing_.batchTurn.count());
  }
  LONG result =
      api_.GetStatusChange(context_, timeout, &states[begin], static_cast<DWORD>(end - begin));
  if (result != SCARD_S_SUCCESS) return result;
  for (size_t i = begin; i < end; ++i) {
    if (i == readers_.size()) {
      pnpState_ = states[i].dwEventState & ~SCARD_STATE_CHANGED;
    } else {
      Update(readers_[i], states[i].dwEventState);
    }
  }
  return SCARD_S_SUCCESS;
}

void ReaderWatcher::Update(Reader& reader, DWORD state) {
  const bool present = (state & SCARD_STATE_PRESENT) != 0;
  // The high 16 bits count insertions and removals, so a key pulled and put
  // back between two looks still shows as two more. One more with the same
  // presence is a change whose state came earlier without its count (pcscd
  // clears PRESENT when a reset fails on a key that is gone).
  const bool sameServer = reader.state != SCARD_STATE_UNAWARE;
  const DWORD counted = ((state >> 16) - (reader.state >> 16)) & 0xFFFF;
  const bool gone = (state & (SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE)) != 0;
  if (!reader.quiet && !gone) {
    const uint32_t arrived = present ? pell::kEventInsert : pell::kEventRemove;
    const uint32_t left = present ? pell::kEventRemove : pell::kEventInsert;
    if (present != reader.present) {
      hub_.Publish(reader.name, arrived);
    } else if (sameServer && counted >= 2) {
      hub_.Publish(reader.name, left);
      hub_.Publish(reader.name, arrived);
    }
  }
  reader.quiet = false;
  reader.state = state & ~SCARD_STATE_CHANGED;
  // A reader that is gone is dropped by the next listing, with its removal.
  if (!gone) reader.present = present;
}

void ReaderWatcher::Pause(std::chrono::milliseconds* backoff) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, *backoff, [&] { return stopping_; });
  *backoff = std::min(*backoff * 2, timing_.backoffMax);
}

}  // namespace varkel::pcsc
