/*
 * Simulates a smart card service in memory, so that tests can change readers while another thread
 * is blocked in a status call. One mutex guards the state; the methods that change readers, the
 * service or a cancel then call Changed, which wakes the blocked calls to look again. StateOf and
 * Changed take no lock themselves and are called with it held.
 */
#include "fake_pcsc.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace varkel::test {

void FakePcsc::AddReader(const std::string& name, bool present) {
  std::lock_guard lock(mutex_);
  order_.push_back(name);
  readers_[name] = Reader{present, 0};
  Changed();
}

void FakePcsc::RemoveReader(const std::string& name) {
  std::lock_guard lock(mutex_);
  // The name must have been added before, because the result of find goes straight into erase.
  order_.erase(std::find(order_.begin(), order_.end(), name));
  readers_.erase(name);
  Changed();
}

void FakePcsc::SetPresent(const std::string& name, bool present) {
  std::lock_guard lock(mutex_);
  Reader& reader = readers_.at(name);
  // Setting the same presence again counts no event, though blocked calls still wake and look.
  if (reader.present != present) ++reader.counter;
  reader.present = present;
  Changed();
}

void FakePcsc::Bounce(const std::string& name) {
  std::lock_guard lock(mutex_);
  // One removal and one insertion: presence stays as it was, and only the count, say 3 to 5, tells
  // that anything happened.
  readers_.at(name).counter += 2;
  Changed();
}

void FakePcsc::CountLate(const std::string& name) {
  std::lock_guard lock(mutex_);
  readers_.at(name).counter += 1;
  Changed();
}

void FakePcsc::ShowAbsentUncounted(const std::string& name) {
  std::lock_guard lock(mutex_);
  readers_.at(name).present = false;
  Changed();
}

void FakePcsc::StopService() {
  std::lock_guard lock(mutex_);
  up_ = false;
  // A blocked status call finds its context gone and ends with SCARD_F_COMM_ERROR. Old contexts
  // stay invalid after StartService, since numbers are not reused.
  contexts_.clear();
  // A restarted pcscd counts from 0 again.
  for (auto& [name, reader] : readers_) reader.counter = 0;
  Changed();
}

void FakePcsc::StartService() {
  std::lock_guard lock(mutex_);
  up_ = true;
  Changed();
}

int FakePcsc::establishCalls() const {
  std::lock_guard lock(mutex_);
  return establishCalls_;
}

bool FakePcsc::shown(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return shown_.contains(name);
}

size_t FakePcsc::largestStatusCall() const {
  std::lock_guard lock(mutex_);
  return largestStatusCall_;
}

int FakePcsc::blockedCalls() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(waiting_.size());
}

LONG FakePcsc::EstablishContext(SCARDCONTEXT* context) {
  std::lock_guard lock(mutex_);
  // Counted before the service check, so failed attempts show in establishCalls too.
  ++establishCalls_;
  if (!up_) return SCARD_E_NO_SERVICE;
  *context = nextContext_++;
  contexts_.insert(*context);
  return SCARD_S_SUCCESS;
}

LONG FakePcsc::ReleaseContext(SCARDCONTEXT context) {
  std::lock_guard lock(mutex_);
  return contexts_.erase(context) ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

LONG FakePcsc::ListReaders(SCARDCONTEXT context, std::vector<std::string>* names) {
  std::lock_guard lock(mutex_);
  if (!contexts_.contains(context)) return SCARD_E_NO_SERVICE;
  *names = order_;
  return SCARD_S_SUCCESS;
}

LONG FakePcsc::GetStatusChange(SCARDCONTEXT context, DWORD timeoutMs, SCARD_READERSTATE* states,
                               DWORD count) {
  std::unique_lock lock(mutex_);
  if (!contexts_.contains(context)) return SCARD_E_NO_SERVICE;
  if (count > pcsc::kMaxStatusEntries) return SCARD_E_INVALID_VALUE;
  largestStatusCall_ = std::max<size_t>(largestStatusCall_, count);
  // The plug-and-play entry reports a change in the number of readers during this call only; a
  // reader added earlier is not reported through it.
  const size_t readersAtStart = order_.size();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  waiting_.insert(context);
  // Cancel marks a context only while it is in waiting_, so one that comes before this point has
  // no effect on this call.
  cancelled_.erase(context);
  // Also serves as the mark for "no error found": after the scan it tells a plain state change
  // from an unknown reader.
  LONG result = SCARD_E_TIMEOUT;
  for (;;) {
    if (!contexts_.contains(context)) {
      result = SCARD_F_COMM_ERROR;
      break;
    }
    if (cancelled_.contains(context)) {
      result = SCARD_E_CANCELLED;
      break;
    }
    bool any = false;
    for (DWORD i = 0; i < count; ++i) {
      SCARD_READERSTATE& entry = states[i];
      if (std::strcmp(entry.szReader, pcsc::kPnpReader) == 0) {
        entry.dwEventState = entry.dwCurrentState;
        if (order_.size() != readersAtStart) {
          entry.dwEventState |= SCARD_STATE_CHANGED;
          any = true;
        }
        continue;
      }
      auto it = readers_.find(entry.szReader);
      if (it == readers_.end()) {
        result = SCARD_E_UNKNOWN_READER;
        any = true;
        break;
      }
      const DWORD state = StateOf(it->second);
      entry.dwEventState = state;
      // The whole word is compared, count included. A caller passing 0 gets an answer at once,
      // because a real state has either the present or the empty bit. One that hands back
      // dwEventState must clear SCARD_STATE_CHANGED first, or the words never match.
      if (entry.dwCurrentState != state) {
        entry.dwEventState |= SCARD_STATE_CHANGED;
        any = true;
      }
    }
    if (any) {
      if (result == SCARD_E_TIMEOUT) {
        result = SCARD_S_SUCCESS;
        for (DWORD i = 0; i < count; ++i) shown_.insert(states[i].szReader);
      }
      break;
    }
    if (timeoutMs == INFINITE) {
      // Waiting releases the mutex, which lets the other methods in to make the change.
      changed_.wait(lock);
    } else if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      break;
    }
  }
  waiting_.erase(context);
  cancelled_.erase(context);
  return result;
}

LONG FakePcsc::Cancel(SCARDCONTEXT context) {
  std::lock_guard lock(mutex_);
  if (!contexts_.contains(context)) return SCARD_E_INVALID_HANDLE;
  if (waiting_.contains(context)) cancelled_.insert(context);
  Changed();
  return SCARD_S_SUCCESS;
}

DWORD FakePcsc::StateOf(const Reader& reader) const {
  // The count sits above the low 16 bits: count 3 with a key present gives 0x00030020.
  return reader.counter << 16 | (reader.present ? SCARD_STATE_PRESENT : SCARD_STATE_EMPTY);
}

void FakePcsc::Changed() {
  changed_.notify_all();
}

}  // namespace varkel::test
