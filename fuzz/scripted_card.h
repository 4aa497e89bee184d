// A card whose answers come from the fuzzer's bytes, taken from the front:
// the device library's PellTransmit and PellGetATR, as any library might
// fill them in.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace varkel::fuzz {

// Binds the scripted entry points as the module's device library.
// Each answer: SW1, SW2, a data size, a length reported for it (0: the
// truth), then the data. An ATR read: a size, then the ATR. With no bytes
// left the card is gone (every later exchange fails).
void UseScriptedCard(std::span<const uint8_t> script);

// The status words of the answers given so far, in order.
std::span<const uint32_t> StatusWordsGiven();

}  // namespace varkel::fuzz
