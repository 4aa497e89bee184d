// The one place where calls reach the device library's entry points. A call
// through a missing entry point fails at once with kProcNotFound;
// every other result is passed on unchanged.
#pragma once

#include <cstdint>

#include "base/result_codes.h"

namespace varkel::device {

ResultCode ListReaders(char* list, uint32_t* size, uint32_t* word);
ResultCode GetDevState(const char* reader, uint32_t* state);
ResultCode ConnectDev(const char* reader, uint32_t* card);
// Does nothing when the library lacks it; its result is not used.
void DisconnectDev(uint32_t card);
// Ends a session nothing uses any more, leaving the card as it is; a library
// without PellReleaseDev disconnects it, the only way it has to free one.
void ReleaseDev(uint32_t card);
ResultCode Transmit(uint32_t card, const uint8_t* command, uint32_t commandLength,
                    uint8_t* response, uint32_t* responseLength, uint32_t* statusWord);
ResultCode GetATR(uint32_t card, uint8_t* atr, uint32_t* atrLength);
bool CanWaitForDevEvent();
ResultCode WaitForDevEvent(char* readerName, uint32_t* capacity, uint32_t* event);
// Optional in a library: kProcNotFound when it lacks it.
ResultCode WatchDevEvents();

}  // namespace varkel::device
