// What the status words our commands judge mean, in one place: SW1 in bits 8
// to 15, SW2 in bits 0 to 7. A pattern matches the words whose bits under its
// mask equal its value; the bits outside the mask carry a count. A word with
// bits above 15 set is no status word and matches none. Any answer an
// operation does not accept gives StatusWordCode(sw).
#pragma once

#include <cstdint>

namespace varkel::card {

struct StatusWordPattern {
  uint16_t value;
  uint16_t mask;

  constexpr bool Matches(uint32_t statusWord) const {
    return statusWord <= 0xFFFF && (statusWord & mask) == value;
  }
  // The count a matching word carries.
  constexpr uint32_t Count(uint32_t statusWord) const { return statusWord & ~mask & 0xFFFFu; }
};

namespace sw {

// 9000: done.
inline constexpr StatusWordPattern kSuccess{0x9000, 0xFFFF};
// 61xx: done; xx more bytes wait for a GET RESPONSE.
inline constexpr StatusWordPattern kMoreData{0x6100, 0xFF00};
// 63Cx: the PIN code is wrong; x tries are left, none for 63C0.
inline constexpr StatusWordPattern kTriesLeft{0x63C0, 0xFFF0};
// 6983: the PIN is blocked (authentication method blocked).
inline constexpr StatusWordPattern kPinBlocked{0x6983, 0xFFFF};

}  // namespace sw

}  // namespace varkel::card
