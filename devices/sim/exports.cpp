// The exports of the device library contract over simulated readers:
// the state folder (token/state_folder.h) says which readers there are and
// which token image is in each; varkel token insert|remove changes it.
#include <atomic>
#include <cstring>
#include <span>
#include <vector>

#include "base/wiped.h"
#include "card_table.h"
#include "device/pell.h"
#include "folder_watch.h"
#include "reader_events.h"
#include "results.h"
#include "thread_look.h"
#include "token/state_folder.h"

namespace varkel::sim {

namespace {

// Short APDUs only: header, Lc, 255 bytes of data and Le.
constexpr uint32_t kMaxCommandBytes = 261;

CardTable g_cards;

// At process exit the library's destructors run while a caller may still be
// blocked in a wait, or about to make one: the watch is then left to the exit.
// Each use of it is counted, and one that begins after the destructor finds
// the library closing.
struct WatchHolder {
  FolderWatch* watch = new FolderWatch;
  std::atomic<int> users{0};
  std::atomic<bool> closing{false};
  ~WatchHolder() {
    closing = true;
    if (users == 0) delete watch;
  }
};
WatchHolder g_watch;

// The watch for one export's call; null once the library is closing.
class WatchUse {
 public:
  WatchUse() {
    ++g_watch.users;
    // Either the destructor sees this use or this use sees it closing.
    if (g_watch.closing) Leave();
  }
  ~WatchUse() { Leave(); }
  WatchUse(const WatchUse&) = delete;
  WatchUse& operator=(const WatchUse&) = delete;
  FolderWatch* get() const { return entered_ ? g_watch.watch : nullptr; }

 private:
  void Leave() {
    if (entered_) --g_watch.users;
    entered_ = false;
  }
  bool entered_ = true;
};

// Copies bytes into the caller's area of *length bytes; too small an area
// gets nothing and learns the size needed.
uint32_t CopyOut(std::span<const uint8_t> bytes, uint8_t* area, uint32_t* length) {
  if (bytes.size() > *length) {
    *length = static_cast<uint32_t>(bytes.size());
    return kInsufficientBuffer;
  }
  if (!bytes.empty()) std::memcpy(area, bytes.data(), bytes.size());
  *length = static_cast<uint32_t>(bytes.size());
  return kSuccess;
}

}  // namespace

}  // namespace varkel::sim

using namespace varkel::sim;
namespace token = varkel::token;

extern "C" {

PELL_EXPORT uint32_t PELLAPI PellListReaders(char* list, uint32_t* size, uint32_t* word) {
  if (!size) return kInvalidParameter;
  const auto slots = token::ReadSlots(token::StateFolder());
  std::vector<uint8_t> names;
  for (const auto& slot : slots) {
    names.insert(names.end(), slot.name.begin(), slot.name.end());
    names.push_back(0);
  }
  names.push_back(0);  // the empty name that ends the list
  if (word) *word = static_cast<uint32_t>(slots.size());
  if (!list) {
    *size = static_cast<uint32_t>(names.size());
    return kSuccess;
  }
  return CopyOut(names, reinterpret_cast<uint8_t*>(list), size);
}

PELL_EXPORT uint32_t PELLAPI PellGetDevState(const char* reader, uint32_t* state) {
  if (!reader || !state) return kInvalidParameter;
  const auto slot = token::ReadSlot(token::StateFolder(), reader);
  if (!slot) return kUnknownReader;
  *state = slot->image ? varkel::pell::kStatePresent : 0;
  return kSuccess;
}

PELL_EXPORT uint32_t PELLAPI PellConnectDev(const char* reader, uint32_t* card) {
  if (!reader || !card) return kInvalidParameter;
  return g_cards.Connect(token::StateFolder(), reader, card);
}

PELL_EXPORT uint32_t PELLAPI PellDisconnectDev(uint32_t card) {
  return g_cards.Disconnect(card);
}

// The simulated card has no reset: ending a session is all there is.
PELL_EXPORT uint32_t PELLAPI PellReleaseDev(uint32_t card) {
  return g_cards.Disconnect(card);
}

PELL_EXPORT uint32_t PELLAPI PellTransmit(uint32_t card, const uint8_t* command,
                                          uint32_t commandLength, uint8_t* response,
                                          uint32_t* responseLength, uint32_t* statusWord) {
  if (!command || !responseLength || !statusWord || (!response && *responseLength != 0) ||
      commandLength > kMaxCommandBytes) {
    return kInvalidParameter;
  }
  std::shared_ptr<InsertedCard> inserted;
  if (const uint32_t result = g_cards.Find(card, &inserted)) return result;
  // Card answers may carry the key file; they are wiped once copied out.
  varkel::Wiped<std::vector<uint8_t>> answer;
  {
    std::lock_guard lock(inserted->mutex);
    *answer = inserted->card->Transmit({command, commandLength});
  }
  // The engine always ends its answer with SW1 SW2.
  const size_t dataLength = answer->size() - 2;
  const uint32_t result = CopyOut(std::span(*answer).first(dataLength), response, responseLength);
  if (result != kSuccess) return result;
  *statusWord = static_cast<uint32_t>((*answer)[dataLength] << 8 | (*answer)[dataLength + 1]);
  return kSuccess;
}

PELL_EXPORT uint32_t PELLAPI PellGetATR(uint32_t card, uint8_t* atr, uint32_t* atrLength) {
  if (!atrLength || (!atr && *atrLength != 0)) return kInvalidParameter;
  std::shared_ptr<InsertedCard> inserted;
  if (const uint32_t result = g_cards.Find(card, &inserted)) return result;
  std::vector<uint8_t> bytes;
  {
    std::lock_guard lock(inserted->mutex);
    bytes = inserted->card->Atr();
  }
  return CopyOut(bytes, atr, atrLength);
}

PELL_EXPORT uint32_t PELLAPI PellWatchDevEvents() {
  const std::filesystem::path stateFolder = token::StateFolder();
  uint64_t changes = 0;
  std::shared_ptr<const ReaderLook> look;
  ThreadLook* const mine = CurrentThreadLook();
  const WatchUse use;
  if (!use.get() || !mine) return kInternalError;
  if (const uint32_t result = use.get()->LookNow(stateFolder, &changes, &look)) return result;
  // The folder is watched from before this look, so what comes after it
  // reaches this thread's next wait.
  *mine = {stateFolder, *look, true};
  return kSuccess;
}

PELL_EXPORT uint32_t PELLAPI PellWaitForDevEvent(char* readerName, uint32_t* capacity,
                                                 uint32_t* event) {
  if (!readerName || !capacity || !event) return kInvalidParameter;
  const std::filesystem::path stateFolder = token::StateFolder();
  // What this thread saw when it last returned: it gets the events that came
  // while it was away, each once.
  ThreadLook* const mine = CurrentThreadLook();
  const WatchUse use;
  if (!use.get() || !mine) return kInternalError;
  ThreadLook& last = *mine;
  FolderWatch& watch = *use.get();
  for (;;) {
    // Unwatched, a first wait tells what comes from now on, so it starts
    // from a look begun after the call.
    const bool first = !last.started || last.stateFolder != stateFolder;
    // The count comes with the look, so a change after the look wakes us.
    uint64_t changes = 0;
    std::shared_ptr<const ReaderLook> look;
    if (const uint32_t result = first ? watch.LookNow(stateFolder, &changes, &look)
                                      : watch.Look(stateFolder, &changes, &look)) {
      return result;
    }
    const ReaderLook& now = *look;
    if (first) {
      last = {stateFolder, now, true};
    } else {
      ReaderLook after = last.seen;
      if (const auto devEvent = TakeNextEvent(&after, now)) {
        const std::string& name = devEvent->reader;
        // Too small an area leaves the event for the next call.
        const uint32_t result =
            CopyOut({reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1},
                    reinterpret_cast<uint8_t*>(readerName), capacity);
        if (result != kSuccess) return result;
        *event = devEvent->code;
        last.seen = std::move(after);
        return kSuccess;
      }
      last.seen = std::move(after);
    }
    if (const uint32_t result = watch.WaitPast(changes)) return result;
  }
}

}  // extern "C"
