// What each method's result strings mean to a page: varkel.js names the
// outcome of a result (Varkel.describe) and varkel.d.ts types the literal
// ones. The strings themselves are the control's; this only reads them.
#pragma once

#include <span>
#include <string_view>

namespace varkel::cli {

struct ResultMeaning {
  // The literal result, or null for any other text (a handle, a name, hex).
  const char* result;
  const char* outcome;  // a stable name for pages: "PIN_WRONG"
  bool ok;              // whether the method did what it was asked
};

// Empty for a method this table does not know.
std::span<const ResultMeaning> MeaningsOf(std::string_view method);

}  // namespace varkel::cli
