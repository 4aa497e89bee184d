#include "platform/posix/code_page_data.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// The tables' bytes (format: scripts/code-pages/generate).
asm(".pushsection .rodata\n"
    ".balign 16\n"
    "varkel_code_pages_begin:\n"
    ".incbin \"" VARKEL_CODE_PAGES_FILE
    "\"\n"
    "varkel_code_pages_end:\n"
    ".popsection\n");
extern "C" const unsigned char varkel_code_pages_begin[];
extern "C" const unsigned char varkel_code_pages_end[];

namespace varkel::codepage {

namespace {

class Reader {
 public:
  Reader(const unsigned char* begin, const unsigned char* end) : p_(begin), end_(end) {}

  bool Ok() const { return ok_; }

  unsigned Byte() {
    if (p_ == end_) {
      ok_ = false;
      return 0;
    }
    return *p_++;
  }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  size_t Count() {
    size_t value = 0;
    for (unsigned shift = 0; ok_ && shift < 32; shift += 7) {
      const unsigned b = Byte();
      value |= size_t(b & 0x7F) << shift;
      if (!(b & 0x80)) return value;
    }
    ok_ = false;
    return 0;
  }

  // n values, written to out unless it is null.
  void Runs(uint16_t* out, size_t n) {
    for (size_t i = 0; ok_ && i < n;) {
      const size_t header = Count();
      const size_t count = (header >> 2) + 1;
      const unsigned kind = header & 3;
      if (count > n - i || kind > 2) {
        ok_ = false;
        return;
      }
      uint16_t value = kind == 0 ? 0 : Word();
      for (size_t k = 0; k < count; ++k, ++i) {
        if (kind == 0) value = Word();
        if (out) out[i] = value;
        if (kind == 1) ++value;
      }
    }
  }

 private:
  const unsigned char* p_;
  const unsigned char* end_;
  bool ok_ = true;
};

void Runs(Reader& in, char16_t* out, size_t n) {
  uint16_t values[256];
  in.Runs(out ? values : nullptr, n);
  if (out) std::copy(values, values + n, out);
}

// The inverse of decoding, as the generator made it: single bytes first,
// then pairs, the lowest first. The exceptions then make it the platform's.
void Invert(PageTables& t) {
  t.fromWide.assign(0x10000, kMissing);
  for (unsigned b = 0; b < 256; ++b) {
    if (!t.pairRow[b] && t.fromWide[t.toWide[b]] == kMissing) t.fromWide[t.toWide[b]] = uint16_t(b);
  }
  for (unsigned lead = 0; lead < 256; ++lead) {
    if (!t.pairRow[lead]) continue;
    const auto& row = t.pairs[t.pairRow[lead] - 1];
    for (unsigned trail = 0; trail < 256; ++trail) {
      if (row[trail] != kNotPair && t.fromWide[row[trail]] == kMissing) {
        t.fromWide[row[trail]] = uint16_t(lead << 8 | trail);
      }
    }
  }
}

}  // namespace

bool ReadPageTables(UINT id, PageTables& tables) {
  Reader in(varkel_code_pages_begin, varkel_code_pages_end);
  if (in.Byte() != 'V' || in.Byte() != 'K' || in.Byte() != 'C' || in.Byte() != 'P') return false;
  while (in.Ok()) {
    const uint16_t page = in.Word();
    if (page == 0) return false;
    const bool wanted = page == id;
    PageTables scratch;
    PageTables& t = wanted ? tables : scratch;
    t.doubleByte = in.Byte() == 2;
    t.defaultBytes = in.Word();
    t.pairRow.fill(0);
    t.pairs.clear();
    size_t rows = 0;
    if (t.doubleByte) {
      for (unsigned b = 0; b < 256; b += 8) {
        const unsigned bits = in.Byte();
        for (unsigned k = 0; k < 8; ++k) {
          if (bits >> k & 1) t.pairRow[b + k] = uint16_t(++rows);
        }
      }
    }
    Runs(in, wanted ? t.toWide.data() : nullptr, 256);
    if (wanted) t.pairs.resize(rows);
    for (size_t row = 0; row < rows; ++row) Runs(in, wanted ? t.pairs[row].data() : nullptr, 256);
    const size_t exceptions = in.Count();
    if (exceptions > 0x10000) return false;
    std::vector<uint16_t> units(wanted ? exceptions : 0);
    std::vector<uint16_t> values(wanted ? exceptions : 0);
    in.Runs(wanted ? units.data() : nullptr, exceptions);
    in.Runs(wanted ? values.data() : nullptr, exceptions);
    if (!wanted) continue;
    if (!in.Ok()) return false;
    Invert(t);
    for (size_t i = 0; i < exceptions; ++i) t.fromWide[units[i]] = values[i];
    return true;
  }
  return false;
}

}  // namespace varkel::codepage
