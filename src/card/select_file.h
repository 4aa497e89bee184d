// Selecting a card file by its identifier. The selection is the card's
// state: it lasts until the next SELECT FILE by anyone, and every read works
// on it.
#pragma once

#include <cstdint>

#include "base/result_codes.h"

namespace varkel::card {

// The highest identifier SelectFileChecked lets through.
constexpr uint32_t kMaxCheckedFileId = 0xFF03;

// 0 when the card answers 9000 or 61xx (the file control information is
// never fetched); else the library's code or the status-word code.
ResultCode SelectFile(uint32_t card, uint16_t fileId);
// kFileId above 0xFF03, with nothing sent; else SelectFile.
ResultCode SelectFileChecked(uint32_t card, uint32_t fileId);

}  // namespace varkel::card
