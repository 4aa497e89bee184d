// The one thread that watches every reader for the whole process, on one
// PC/SC context: pcscd serves a limited number of client connections for the
// whole machine, so many blocked waits must not each hold a context. It
// publishes insertions and removals (a change of a reader's PRESENT bit) to
// the hub, follows readers coming and going through the plug-and-play pseudo
// reader, and outlives pcscd restarts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event_hub.h"
#include "pcsc_api.h"

namespace varkel::pcsc {

struct WatchTiming {
  // Pause after a failure, doubled on each failure in a row up to the maximum.
  std::chrono::milliseconds backoffMin{100};
  std::chrono::milliseconds backoffMax{2000};
  // With more readers than one status call takes, each batch is watched in
  // turn for this long.
  std::chrono::milliseconds batchTurn{250};
};

class ReaderWatcher {
 public:
  ReaderWatcher(PcscApi& api, EventHub& hub, WatchTiming timing = {});
  ~ReaderWatcher();
  ReaderWatcher(const ReaderWatcher&) = delete;
  ReaderWatcher& operator=(const ReaderWatcher&) = delete;

  // Starts the thread unless it runs already.
  void Start();
  // Starts it too, and returns once every reader has had its first look, so
  // each change from then on is published; or at once with the failure that
  // keeps the thread from looking (pcscd away).
  LONG StartWatching();
  // Ends the thread and releases its context.
  void Stop();

 private:
  struct Reader {
    std::string name;
    bool present = false;
    // The last state this pcscd reported (with its event counter in the high
    // 16 bits), or SCARD_STATE_UNAWARE when it has reported none yet.
    DWORD state = SCARD_STATE_UNAWARE;
    // Seen in the first listing: its first state is the starting point, not an event.
    bool quiet = false;
  };

  void Run();
  LONG Connect();
  void Disconnect();
  void Reconcile(const std::vector<std::string>& names);
  LONG WatchOnce();
  void Update(Reader& reader, DWORD state);
  void Pause(std::chrono::milliseconds* backoff);
  void RoundDone(LONG result);

  PcscApi& api_;
  EventHub& hub_;
  const WatchTiming timing_;

  std::mutex mutex_;  // guards the fields below
  std::condition_variable wake_;
  std::condition_variable roundDone_;
  bool stopping_ = false;
  bool running_ = false;
  bool hasContext_ = false;
  SCARDCONTEXT context_ = 0;
  std::thread thread_;
  bool settled_ = false;  // every reader has had its first look
  LONG failure_ = SCARD_S_SUCCESS;  // of the last round

  // The watcher thread's own.
  std::vector<Reader> readers_;
  DWORD pnpState_ = SCARD_STATE_UNAWARE;
  bool firstListing_ = true;
  size_t nextBatch_ = 0;
};

}  // namespace varkel::pcsc
