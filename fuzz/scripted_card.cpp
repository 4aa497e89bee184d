/*
 * Plays the device library from a single byte script that ATR reads and exchanges both consume
 * from the front, so the order of calls decides which bytes each one gets. UseScriptedCard starts
 * each input afresh; it keeps only a view, so the bytes must outlive the calls.
 */
#include "scripted_card.h"

#include <algorithm>
#include <cstring>

#include "device/device_library.h"

namespace varkel::fuzz {

namespace {

std::span<const uint8_t> g_script;
std::vector<uint32_t> g_given;

uint8_t Take() {
  if (g_script.empty()) return 0;
  const uint8_t b = g_script[0];
  g_script = g_script.subspan(1);
  return b;
}

size_t TakeInto(uint8_t* into, size_t asked, size_t capacity) {
  const size_t size = std::min({asked, capacity, g_script.size()});
  std::memcpy(into, g_script.data(), size);
  g_script = g_script.subspan(size);
  return size;
}

uint32_t Transmit(uint32_t, const uint8_t*, uint32_t, uint8_t* response, uint32_t* responseLength,
                  uint32_t* statusWord) {
  // Only a script already empty fails the exchange; one that runs out midway yields zeros from
  // Take.
  if (g_script.empty()) return 0x80100016;  // SCARD_E_NOT_TRANSACTED
  const uint32_t sw = Take() << 8 | Take();
  const uint8_t asked = Take();
  const uint8_t reported = Take();
  // The copy stays within the caller's buffer, but the reported length may not: 2 bytes copied can
  // be reported as 200.
  const size_t size = TakeInto(response, asked, *responseLength);
  *responseLength = reported ? reported : static_cast<uint32_t>(size);
  *statusWord = sw;
  g_given.push_back(sw);
  return 0;
}

uint32_t GetATR(uint32_t, uint8_t* atr, uint32_t* length) {
  const uint8_t asked = Take();
  *length = static_cast<uint32_t>(TakeInto(atr, asked, *length));
  return 0;
}

}  // namespace

void UseScriptedCard(std::span<const uint8_t> script) {
  DeviceEntryPoints device;
  device.PellTransmit = Transmit;
  device.PellGetATR = GetATR;
  g_pell = device;  // whatever library the module bound
  g_script = script;
  g_given.clear();
}

// The view holds until the next exchange or UseScriptedCard changes the list.
std::span<const uint32_t> StatusWordsGiven() {
  return g_given;
}

}  // namespace varkel::fuzz
