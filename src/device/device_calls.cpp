#include "device/device_calls.h"

#include <utility>

#include "device/device_library.h"

namespace varkel::device {

namespace {

template <class Slot, class... Args>
ResultCode Call(Slot slot, Args... args) {
  return slot ? FromLibrary(slot(args...)) : ResultCode::kProcNotFound;
}

}  // namespace

ResultCode ListReaders(char* list, uint32_t* size, uint32_t* word) {
  return Call(g_pell.PellListReaders, list, size, word);
}
ResultCode GetDevState(const char* reader, uint32_t* state) {
  return Call(g_pell.PellGetDevState, reader, state);
}
ResultCode ConnectDev(const char* reader, uint32_t* card) {
  return Call(g_pell.PellConnectDev, reader, card);
}
void DisconnectDev(uint32_t card) {
  if (g_pell.PellDisconnectDev) g_pell.PellDisconnectDev(card);
}
void ReleaseDev(uint32_t card) {
  if (g_pell.PellReleaseDev) {
    g_pell.PellReleaseDev(card);
  } else {
    DisconnectDev(card);
  }
}
ResultCode Transmit(uint32_t card, const uint8_t* command, uint32_t commandLength,
                    uint8_t* response, uint32_t* responseLength, uint32_t* statusWord) {
  return Call(g_pell.PellTransmit, card, command, commandLength, response, responseLength,
              statusWord);
}
ResultCode GetATR(uint32_t card, uint8_t* atr, uint32_t* atrLength) {
  return Call(g_pell.PellGetATR, card, atr, atrLength);
}
bool CanWaitForDevEvent() {
  return g_pell.PellWaitForDevEvent != nullptr;
}
ResultCode WaitForDevEvent(char* readerName, uint32_t* capacity, uint32_t* event) {
  return Call(g_pell.PellWaitForDevEvent, readerName, capacity, event);
}
ResultCode WatchDevEvents() {
  return Call(g_pell.PellWatchDevEvents);
}

}  // namespace varkel::device
