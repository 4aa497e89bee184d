// The device library contract: the seven exports of a key maker's device
// library, and two optional exports of ours. This header is the only
// definition of it; the loader's slots and every device library we build
// take their types from here.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define PELLAPI __stdcall
#define PELL_EXPORT __declspec(dllexport)
#else
#define PELLAPI
#define PELL_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// All results: 0 is success; any other value is passed on unchanged by callers.

// Without a list area (list null), reports the size the list needs in *size.
// With one (*size its capacity), fills the reader names, each NUL-terminated,
// ended by an empty name. *word is filled and never read.
uint32_t PELLAPI PellListReaders(char* list, uint32_t* size, uint32_t* word);
// *state is 0x20 when a key is in the reader.
uint32_t PELLAPI PellGetDevState(const char* reader, uint32_t* state);
uint32_t PELLAPI PellConnectDev(const char* reader, uint32_t* card);
uint32_t PELLAPI PellDisconnectDev(uint32_t card);
// *responseLength: capacity in, answer length out (status word not included).
// *statusWord: SW1 in bits 8..15, SW2 in bits 0..7.
uint32_t PELLAPI PellTransmit(uint32_t card, const uint8_t* command, uint32_t commandLength,
                              uint8_t* response, uint32_t* responseLength, uint32_t* statusWord);
// *atrLength: capacity in, ATR length out.
uint32_t PELLAPI PellGetATR(uint32_t card, uint8_t* atr, uint32_t* atrLength);
// Blocks until a key is inserted or removed; the reader's name goes to
// readerName (*capacity bytes, 200 in), the event code to *event.
uint32_t PELLAPI PellWaitForDevEvent(char* readerName, uint32_t* capacity, uint32_t* event);

// Optional: our own device libraries have it, a maker's may not. The calling
// thread's waits report every event that comes after this call returns, so
// a caller knows when its waiter is in place before it first blocks.
uint32_t PELLAPI PellWatchDevEvents();
// Optional too: ends a card session and leaves the card as it is (no reset),
// for a session nothing uses any more while another session may.
uint32_t PELLAPI PellReleaseDev(uint32_t card);
}

namespace varkel::pell {

constexpr uint32_t kStatePresent = 0x20;
constexpr uint32_t kEventInsert = 1;  // DEVICE_EVENT_INSERT
constexpr uint32_t kEventRemove = 2;  // DEVICE_EVENT_REMOVE

}  // namespace varkel::pell
