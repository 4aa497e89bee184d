// Runs of ASCII in text, sixteen units at a time (the compiler vectorizes
// the blocks): the fast path of every code page conversion.
#pragma once

#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Copies the leading run of ASCII units other than zero as bytes; returns its
// length (out[length, n) may be written too). Finding a text's end in the same pass that narrows it
// saves a second read of the text. Unit is any 16-bit code unit type (wchar_t on Windows).
template <class Unit>
inline size_t NarrowAsciiBeforeZero(const Unit* __restrict in, size_t n, char* __restrict out) {
  static_assert(sizeof(Unit) == 2);
  size_t i = 0;
#if defined(__SSE2__)
  // Spelled out: the compiler does not vectorize a loop that stops early. The
  // saturating pack leaves a byte's high bit set for every unit from 0x80 and
  // a zero byte only for a zero unit. A block is stored before it is checked:
  // out may get bytes past the run (never past n).
  const __m128i zero = _mm_setzero_si128();
  for (; i + kBlock <= n; i += kBlock) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
    const __m128i bytes = _mm_packus_epi16(a, b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    if (_mm_movemask_epi8(_mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, zero))) != 0) break;
  }
#endif
  for (; i < n && in[i] != 0 && in[i] < 0x80; ++i) out[i] = static_cast<char>(in[i]);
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
