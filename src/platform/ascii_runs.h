// Runs of ASCII in text, sixteen units at a time (the compiler vectorizes
// the blocks): the fast path of every code page conversion.
#pragma once

#include <cstddef>

namespace varkel::codepage {

constexpr size_t kBlock = 16;

// Copies the leading run of ASCII units as bytes; returns its length.
inline size_t NarrowAscii(const char16_t* __restrict in, size_t n, char* __restrict out) {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    char16_t any = 0;
    for (size_t k = 0; k < kBlock; ++k) any |= in[i + k];
    if (any >= 0x80) break;
    for (size_t k = 0; k < kBlock; ++k) out[i + k] = static_cast<char>(in[i + k]);
  }
  for (; i < n && in[i] < 0x80; ++i) out[i] = static_cast<char>(in[i]);
  return i;
}

// Copies the leading run of ASCII bytes as units; returns its length.
inline size_t WidenAscii(const unsigned char* __restrict in, size_t n, char16_t* __restrict out) {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    unsigned char any = 0;
    for (size_t k = 0; k < kBlock; ++k) any |= in[i + k];
    if (any >= 0x80) break;
    for (size_t k = 0; k < kBlock; ++k) out[i + k] = in[i + k];
  }
  for (; i < n && in[i] < 0x80; ++i) out[i] = in[i];
  return i;
}

// The length of the leading run of ASCII.
inline size_t AsciiPrefix(const char16_t* in, size_t n) {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    char16_t any = 0;
    for (size_t k = 0; k < kBlock; ++k) any |= in[i + k];
    if (any >= 0x80) break;
  }
  while (i < n && in[i] < 0x80) ++i;
  return i;
}

inline size_t AsciiPrefix(const unsigned char* in, size_t n) {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    unsigned char any = 0;
    for (size_t k = 0; k < kBlock; ++k) any |= in[i + k];
    if (any >= 0x80) break;
  }
  while (i < n && in[i] < 0x80) ++i;
  return i;
}

}  // namespace varkel::codepage
