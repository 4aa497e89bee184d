// The seven exports of the device library contract on pcsc-lite, and our
// optional PellWatchDevEvents and PellReleaseDev. PC/SC result codes are passed on unchanged.
#include <cstring>
#include <memory>
#include <vector>

#include "base/wiped.h"
#include "device/pell.h"
#include "event_hub.h"
#include "handle_table.h"
#include "module_life.h"
#include "pcsc_api.h"
#include "reader_watcher.h"
#include "response.h"
#include "service_context.h"

namespace varkel::pcsc {

namespace {

EventHub* g_abandonedHub = nullptr;

// Everything the exports share, for the life of the loaded library.
class Library {
 public:
  Library()
      : hub_(std::make_unique<EventHub>()),
        watcher_(std::make_unique<ReaderWatcher>(PcscLite(), *hub_)) {}

  ~Library() {
    // At process end on Windows the watcher's thread is gone already and
    // cannot be stopped: the watcher is left to the exit.
    if (ProcessEnding())
      static_cast<void>(watcher_.release());
    else
      watcher_->Stop();
    for (const Connection& connection : handles_.RemoveAll()) {
      SCardDisconnect(connection.card, SCARD_RESET_CARD);
    }
    // Only at process exit can a caller still be blocked in a wait; the hub
    // it sleeps on is left to the exit then.
    if (hub_->Waiting() != 0) g_abandonedHub = hub_.release();
  }

  ServiceContext& context() { return context_; }
  HandleTable& handles() { return handles_; }
  EventHub& hub() { return *hub_; }
  ReaderWatcher& watcher() { return *watcher_; }

 private:
  std::unique_ptr<EventHub> hub_;
  std::unique_ptr<ReaderWatcher> watcher_;
  ServiceContext context_{PcscLite()};
  HandleTable handles_;
};

Library g_library;

// Where each waiting thread stands in the hub's events: a thread that comes
// back for the next event gets the ones that came while it was away.
thread_local uint64_t t_nextEvent = 0;

}  // namespace

}  // namespace varkel::pcsc

using namespace varkel::pcsc;

extern "C" {

PELL_EXPORT uint32_t PELLAPI PellListReaders(char* list, uint32_t* size, uint32_t* word) {
  if (!size) return Code(SCARD_E_INVALID_PARAMETER);
  std::vector<std::string> names;
  LONG result = g_library.context().Run(
      [&](SCARDCONTEXT context) { return PcscLite().ListReaders(context, &names); });
  if (result != SCARD_S_SUCCESS) return Code(result);
  // Each name with its NUL, then the empty name that ends the list; no
  // readers is a list of the empty name alone.
  std::vector<uint8_t> multi;
  for (const std::string& name : names)
    multi.insert(multi.end(), name.c_str(), name.c_str() + name.size() + 1);
  multi.push_back(0);
  if (word) *word = static_cast<uint32_t>(names.size());
  if (!list) {
    *size = static_cast<uint32_t>(multi.size());
    return Code(SCARD_S_SUCCESS);
  }
  return Code(CopyOut(multi, reinterpret_cast<uint8_t*>(list), size));
}

PELL_EXPORT uint32_t PELLAPI PellGetDevState(const char* reader, uint32_t* state) {
  if (!reader || !state) return Code(SCARD_E_INVALID_PARAMETER);
  SCARD_READERSTATE status{};
  status.szReader = reader;
  status.dwCurrentState = SCARD_STATE_UNAWARE;
  LONG result = g_library.context().Run(
      [&](SCARDCONTEXT context) { return PcscLite().GetStatusChange(context, 0, &status, 1); });
  if (result != SCARD_S_SUCCESS) return Code(result);
  if (status.dwEventState & (SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE)) {
    return Code(SCARD_E_UNKNOWN_READER);
  }
  // Only the PRESENT bit says a key is in: SCardStatus's state word uses 0x20
  // for something else.
  *state = (status.dwEventState & SCARD_STATE_PRESENT) ? varkel::pell::kStatePresent : 0;
  return Code(SCARD_S_SUCCESS);
}

PELL_EXPORT uint32_t PELLAPI PellConnectDev(const char* reader, uint32_t* card) {
  if (!reader || !card) return Code(SCARD_E_INVALID_PARAMETER);
  Connection connection;
  LONG result = g_library.context().Run([&](SCARDCONTEXT context) {
    return SCardConnect(context, reader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                        &connection.card, &connection.protocol);
  });
  if (result != SCARD_S_SUCCESS) return Code(result);
  *card = g_library.handles().Add(connection);
  return Code(SCARD_S_SUCCESS);
}

PELL_EXPORT uint32_t PELLAPI PellDisconnectDev(uint32_t card) {
  auto connection = g_library.handles().Remove(card);
  if (!connection) return Code(SCARD_E_INVALID_HANDLE);
  // A reset ends the card session, so a verified PIN does not outlive it.
  return Code(SCardDisconnect(connection->card, SCARD_RESET_CARD));
}

PELL_EXPORT uint32_t PELLAPI PellReleaseDev(uint32_t card) {
  auto connection = g_library.handles().Remove(card);
  if (!connection) return Code(SCARD_E_INVALID_HANDLE);
  // Another session of ours may be in use on the card: a reset would end it.
  return Code(SCardDisconnect(connection->card, SCARD_LEAVE_CARD));
}

PELL_EXPORT uint32_t PELLAPI PellTransmit(uint32_t card, const uint8_t* command,
                                          uint32_t commandLength, uint8_t* response,
                                          uint32_t* responseLength, uint32_t* statusWord) {
  if (!command || !responseLength || !statusWord || (!response && *responseLength != 0)) {
    return Code(SCARD_E_INVALID_PARAMETER);
  }
  auto connection = g_library.handles().Find(card);
  if (!connection) return Code(SCARD_E_INVALID_HANDLE);
  // The answer goes to a buffer of our own with room for the longest answer, so one larger than the
  // caller's area is an error rather than an overrun; no GET RESPONSE or 6Cxx retry is made here,
  // the caller decides. Card answers may hold key material: what the card wrote is wiped after use.
  varkel::SecureBuffer answer(kResponseRoom);
  DWORD answerLength = static_cast<DWORD>(answer.size());
  LONG result = SCardTransmit(connection->card, SendPci(connection->protocol), command,
                              commandLength, nullptr, answer.data(), &answerLength);
  if (result != SCARD_S_SUCCESS) return Code(result);
  answer.Written(answerLength);
  return Code(SplitResponse({answer.data(), answerLength}, response, responseLength, statusWord));
}

PELL_EXPORT uint32_t PELLAPI PellGetATR(uint32_t card, uint8_t* atr, uint32_t* atrLength) {
  if (!atrLength || (!atr && *atrLength != 0)) return Code(SCARD_E_INVALID_PARAMETER);
  auto connection = g_library.handles().Find(card);
  if (!connection) return Code(SCARD_E_INVALID_HANDLE);
  uint8_t bytes[kAtrRoom];
  DWORD length = sizeof bytes;
  DWORD readerLength = 0;
  DWORD state = 0;
  DWORD protocol = 0;
  LONG result =
      SCardStatus(connection->card, nullptr, &readerLength, &state, &protocol, bytes, &length);
  if (result != SCARD_S_SUCCESS) return Code(result);
  return Code(CopyOut({bytes, length}, atr, atrLength));
}

PELL_EXPORT uint32_t PELLAPI PellWaitForDevEvent(char* readerName, uint32_t* capacity,
                                                 uint32_t* event) {
  if (!readerName || !capacity || !event) return Code(SCARD_E_INVALID_PARAMETER);
  KeepLoaded();
  g_library.watcher().Start();
  EventHub& hub = g_library.hub();
  if (t_nextEvent == 0) t_nextEvent = hub.End();
  auto [number, devEvent] = hub.WaitFrom(t_nextEvent);
  const std::string& name = devEvent.reader;
  // Too small an area leaves the event for the next call.
  LONG result = CopyOut({reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1},
                        reinterpret_cast<uint8_t*>(readerName), capacity);
  if (result != SCARD_S_SUCCESS) return Code(result);
  *event = devEvent.code;
  t_nextEvent = number + 1;
  return Code(SCARD_S_SUCCESS);
}

PELL_EXPORT uint32_t PELLAPI PellWatchDevEvents() {
  KeepLoaded();
  t_nextEvent = g_library.hub().End();
  // The watcher publishes every change once it has looked at each reader.
  return Code(g_library.watcher().StartWatching());
}

}  // extern "C"
