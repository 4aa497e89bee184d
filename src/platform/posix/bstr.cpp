#include <cstdlib>
#include <cstring>

#include "platform/com.h"

// Layout as on Windows: a 32-bit byte count, the characters, a zero character.
BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
  const size_t bytes = size_t{length} * sizeof(OLECHAR);
  if (bytes > UINT32_MAX - 8) return nullptr;
  auto* block = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  block[0] = static_cast<uint32_t>(bytes);
  BSTR s = reinterpret_cast<BSTR>(block + 1);
  if (text) {
    std::memcpy(s, text, bytes);
  } else {
    std::memset(s, 0, bytes);
  }
  s[length] = 0;
  return s;
}

BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  UINT n = 0;
  while (text[n]) ++n;
  return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<uint32_t*>(text) - 1);
}

UINT SysStringLen(BSTR text) {
  return text ? reinterpret_cast<uint32_t*>(text)[-1] / sizeof(OLECHAR) : 0;
}

void* CoTaskMemAlloc(size_t size) {
  return std::malloc(size);
}
void CoTaskMemFree(void* block) {
  std::free(block);
}
