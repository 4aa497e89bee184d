// The platform's own tables of the code pages it converts by table, made by
// scripts/code-pages/generate and built into the library.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/com.h"

namespace varkel::codepage {

constexpr uint16_t kNotPair = 0xFFFF;  // in pairs: the lead byte reads alone
constexpr uint16_t kMissing = 0xFFFF;  // in fromWide: the page lacks the unit

struct PageTables {
  bool doubleByte = false;
  uint16_t defaultBytes = '?';          // lead << 8 | trail for a two-byte one
  std::array<char16_t, 256> toWide{};   // each byte alone
  std::array<uint16_t, 256> pairRow{};  // a lead byte's row of pairs + 1; 0: no lead byte
  std::vector<std::array<char16_t, 256>> pairs;
  std::vector<uint16_t> fromWide;  // by UTF-16 unit: the byte, or lead << 8 | trail
};

// The page's tables, when the platform converts it by table.
bool ReadPageTables(UINT id, PageTables& tables);

}  // namespace varkel::codepage
