// A small pcscd of its own for the reader watcher: readers with a key or
// not, an event counter per reader, the plug-and-play pseudo reader, a
// service that can stop and start, and cancels that are lost when no status
// call is in progress, as pcsc-lite's are.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pcsc_api.h"

namespace varkel::test {

class FakePcsc final : public pcsc::PcscApi {
 public:
  void AddReader(const std::string& name, bool present = false);
  void RemoveReader(const std::string& name);
  void SetPresent(const std::string& name, bool present);
  // The key was pulled and put back (or put in and pulled) between two looks.
  void Bounce(const std::string& name);
  // Counts one event whose state change was shown before without its count,
  // as pcscd does after a reset failed on a key that was gone.
  void CountLate(const std::string& name);
  // Shows the key gone without counting it yet.
  void ShowAbsentUncounted(const std::string& name);
  void StopService();
  void StartService();

  int establishCalls() const;
  size_t largestStatusCall() const;
  // Status calls in progress.
  int blockedCalls() const;
  // A status call has returned this reader's state: the watcher has had its
  // first look, so a change from now on is an event.
  bool shown(const std::string& name) const;

  LONG EstablishContext(SCARDCONTEXT* context) override;
  LONG ReleaseContext(SCARDCONTEXT context) override;
  LONG ListReaders(SCARDCONTEXT context, std::vector<std::string>* names) override;
  LONG GetStatusChange(SCARDCONTEXT context, DWORD timeoutMs, SCARD_READERSTATE* states,
                       DWORD count) override;
  LONG Cancel(SCARDCONTEXT context) override;

 private:
  struct Reader {
    bool present = false;
    DWORD counter = 0;
  };
  DWORD StateOf(const Reader& reader) const;
  void Changed();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool up_ = true;
  std::vector<std::string> order_;
  std::map<std::string, Reader> readers_;
  std::set<SCARDCONTEXT> contexts_;
  std::set<SCARDCONTEXT> waiting_;
  std::set<SCARDCONTEXT> cancelled_;
  SCARDCONTEXT nextContext_ = 1;
  int establishCalls_ = 0;
  size_t largestStatusCall_ = 0;
  std::set<std::string> shown_;
};

}  // namespace varkel::test
