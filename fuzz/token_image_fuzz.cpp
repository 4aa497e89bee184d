// A token image as any file may hold it. What parses must write back to
// text that parses to the same image (or that is refused as too large to
// save), so a card that saves its image after a change never loses or
// alters what it was given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "failing_allocations.h"
#include "token/token_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varkel::token;
  varkel::fuzz::RunAndRunShortOfMemory(data, size, [&] {
    std::string error;
    const auto image = ParseTokenImage({reinterpret_cast<const char*>(data), size}, &error);
    if (!image) {
      varkel::fuzz::Check(!error.empty());  // a refusal always says why
      return;
    }
    const std::string text = SerializeTokenImage(*image);
    if (text.size() > kMaxImageBytes) return;  // never saved: SaveTokenImage refuses it
    const auto again = ParseTokenImage(text, &error);
    varkel::fuzz::Check(again && *again == *image && SerializeTokenImage(*again) == text);
  });
  return 0;
}
