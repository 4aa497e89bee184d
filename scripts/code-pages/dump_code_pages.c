/* Dumps the platform's own conversion of every table-driven code page it has,
   both ways, best fit included, as it answers with no flags. Run on Windows
   (or Wine) by ./generate, which documents the output format. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Writes two files: compact binary tables of the installed code pages with at most two bytes a
   character, and sample conversions to check them against. main collects and sorts the page
   numbers; for each page DumpPage fills the static tables by asking Windows about each byte,
   lead-byte pair and UTF-16 unit, then Samples converts random texts. Runs compresses the tables
   through Count and Word, which write to the shared stream out. An answer the format cannot hold
   ends the program through Fail. */
enum { kNotPair = 0xFFFF, kMissing = 0xFFFF };

static UINT pages[512];
static int pageCount;

static BOOL CALLBACK AddPage(LPSTR name) {
  if (pageCount < 512) pages[pageCount++] = (UINT)atoi(name);
  return TRUE;
}

static int ByNumber(const void* a, const void* b) {
  UINT x = *(const UINT*)a, y = *(const UINT*)b;
  return x < y ? -1 : x > y;
}

static void Fail(const char* what, UINT page, unsigned value) {
  fprintf(stderr, "code page %u: %s (%04x)\n", page, what, value);
  exit(1);
}

static FILE* out;
static void Byte(unsigned v) { fputc((int)(v & 0xFF), out); }
static void Word(unsigned v) { Byte(v); Byte(v >> 8); }
static void Count(unsigned v) { /* LEB128 */
  while (v >= 0x80) { Byte(v | 0x80); v >>= 7; }
  Byte(v);
}

/* Runs: a count-1 << 2 | kind header, then one value (increasing by one,
   or constant) or count literal values. */
static void Runs(const unsigned short* v, unsigned n) {
  /* For the 256 values 0 to 255, up reaches 256, the header is 255 << 2 | 1 = 1021, written FD 07,
     and the first value follows as 00 00: four bytes in all. An increasing run may wrap from FFFF
     to 0000. An n of 0 writes nothing. */
  unsigned i = 0;
  while (i < n) {
    unsigned up = 1, same = 1;
    while (i + up < n && v[i + up] == (unsigned short)(v[i] + up)) ++up;
    while (i + same < n && v[i + same] == v[i]) ++same;
    if (up >= 3 || same >= 3) {
      unsigned len = up >= same ? up : same;
      Count((len - 1) << 2 | (up >= same ? 1 : 2));
      Word(v[i]);
      i += len;
      continue;
    }
    unsigned len = 1; /* literals up to the next run of three */
    while (i + len < n) {
      const unsigned j = i + len;
      if (j + 2 < n && ((v[j + 1] == (unsigned short)(v[j] + 1) && v[j + 2] == (unsigned short)(v[j] + 2)) ||
                        (v[j + 1] == v[j] && v[j + 2] == v[j])))
        break;
      ++len;
    }
    Count((len - 1) << 2 | 0);
    for (unsigned k = 0; k < len; ++k) Word(v[i + k]);
    i += len;
  }
}

static unsigned short single[256], pairs[256][256], encode[0x10000], inverse[0x10000];
static unsigned char lead[256];

static unsigned Decode(UINT page, const char* bytes, int n, WCHAR* w) {
  return (unsigned)MultiByteToWideChar(page, 0, bytes, n, w, 8);
}

static void DumpPage(UINT page, const CPINFOEXW* info) {
  /* pairs keeps rows from the page before. Only the rows marked in lead are written and read, so
     lead has to be reset first. */
  memset(lead, 0, sizeof lead);
  /* LeadByte holds the first and last byte of each range, and a zero ends the list. */
  for (int r = 0; r < MAX_LEADBYTES && info->LeadByte[r]; r += 2)
    for (unsigned b = info->LeadByte[r]; b <= info->LeadByte[r + 1]; ++b) lead[b] = 1;
  WCHAR w[8];
  for (unsigned b = 0; b < 256; ++b) {
    char c = (char)b;
    if (Decode(page, &c, 1, w) != 1) Fail("a byte alone is not one unit", page, b);
    single[b] = w[0];
  }
  for (unsigned l = 0; l < 256; ++l) {
    if (!lead[l]) continue;
    for (unsigned t = 0; t < 256; ++t) {
      char c[2] = {(char)l, (char)t};
      const unsigned n = Decode(page, c, 2, w);
      /* kNotPair marks two bytes that decode as separate characters, so a pair that really decoded
         to FFFF could not be told apart and stops the dump. */
      if (n == 1 && w[0] != kNotPair) {
        pairs[l][t] = w[0];
      } else if (n == 2 && w[0] == single[l] && w[1] == single[t]) {
        pairs[l][t] = kNotPair;
      } else {
        Fail("a pair decodes unlike a pair or two bytes", page, l << 8 | t);
      }
    }
  }
  const unsigned defaultValue = info->MaxCharSize == 2 && lead[(unsigned char)info->DefaultChar[0]]
                                    ? (unsigned char)info->DefaultChar[0] << 8 | (unsigned char)info->DefaultChar[1]
                                    : (unsigned char)info->DefaultChar[0];
  for (unsigned u = 0; u < 0x10000; ++u) {
    WCHAR c = (WCHAR)u;
    char b[8];
    BOOL used = FALSE;
    const int n = WideCharToMultiByte(page, 0, &c, 1, b, sizeof b, NULL, &used);
    if (n < 1 || n > 2) Fail("a unit is not one or two bytes", page, u);
    const unsigned value = n == 1 ? (unsigned char)b[0] : (unsigned char)b[0] << 8 | (unsigned char)b[1];
    /* With this held, a value above FF is two bytes and any other is one, so the tables need no
       length. */
    if (n == 2 && !lead[(unsigned char)b[0]]) Fail("two bytes without a lead byte", page, u);
    /* A replaced unit is stored only as a mark, so the one default written in the page's header
       has to hold for all of them. */
    if (used && value != defaultValue) Fail("the default is not the page's", page, u);
    if (!used && value == kMissing) Fail("a unit encodes as the missing mark", page, u);
    encode[u] = used ? kMissing : (unsigned short)value;
  }
  /* The inverse of decoding, which the reader builds the same way: single
     bytes first, then pairs, the lowest first. */
  for (unsigned u = 0; u < 0x10000; ++u) inverse[u] = kMissing;
  for (unsigned b = 0; b < 256; ++b)
    if (!lead[b] && inverse[single[b]] == kMissing) inverse[single[b]] = (unsigned short)b;
  for (unsigned l = 0; l < 256; ++l)
    for (unsigned t = 0; lead[l] && t < 256; ++t)
      if (pairs[l][t] != kNotPair && inverse[pairs[l][t]] == kMissing) inverse[pairs[l][t]] = (unsigned short)(l << 8 | t);
  static unsigned short units[0x10000], values[0x10000];
  unsigned exceptions = 0;
  /* Only units that encode unlike the inverse are stored. If no byte decodes to a unit but best
     fit gives it 41, inverse holds FFFF and encode 0041, so the unit goes in with 0041. */
  for (unsigned u = 0; u < 0x10000; ++u) {
    if (encode[u] == inverse[u]) continue;
    units[exceptions] = (unsigned short)u;
    values[exceptions++] = encode[u];
  }

  Word(page);
  Byte(info->MaxCharSize);
  Word(defaultValue);
  if (info->MaxCharSize == 2)
    for (unsigned b = 0; b < 256; b += 8) {
      /* Byte b / 8 of the map holds lead byte b in bit b % 8: 81 is bit 1 of byte 16. */
      unsigned bits = 0;
      for (unsigned k = 0; k < 8; ++k) bits |= lead[b + k] << k;
      Byte(bits);
    }
  Runs(single, 256);
  for (unsigned l = 0; l < 256; ++l)
    if (lead[l]) Runs(pairs[l], 256);
  Count(exceptions);
  Runs(units, exceptions);
  Runs(values, exceptions);
}

/* Samples of whole texts, to check that reading the tables converts a text
   as the platform does: random bytes and units, weighted to the hard cases. */
static unsigned seed = 12345;
/* The fixed seed repeats the same samples on each run over the same pages. The shift drops the low
   bits, which in such a generator repeat after short cycles. */
static unsigned Random(void) { return (seed = seed * 1103515245u + 12345u) >> 8; }

static void Samples(FILE* file, UINT page, const CPINFOEXW* info) {
  const int count = info->MaxCharSize == 2 ? 32 : 4;
  for (int s = 0; s < count; ++s) {
    char bytes[24];
    WCHAR w[64];
    const int n = 1 + (int)(Random() % 24);
    for (int k = 0; k < n; ++k) {
      unsigned b = Random() & 0xFF;
      /* In a two-byte page about half the bytes are drawn from the four that start at the first
         lead byte, so that pairs, and lead bytes with unusual second bytes, turn up often. */
      if (info->MaxCharSize == 2 && Random() % 2) b = info->LeadByte[0] + Random() % 4;
      bytes[k] = (char)b;
    }
    const int m = MultiByteToWideChar(page, 0, bytes, n, w, 64);
    fprintf(file, "%u d ", page);
    for (int k = 0; k < n; ++k) fprintf(file, "%02x", (unsigned char)bytes[k]);
    fprintf(file, " ");
    for (int k = 0; k < m; ++k) fprintf(file, "%04x", w[k]);
    fprintf(file, "\n");
  }
  for (int s = 0; s < count; ++s) {
    WCHAR w[16];
    char bytes[64];
    const int n = 1 + (int)(Random() % 16);
    for (int k = 0; k < n; ++k) {
      const unsigned r = Random() % 4;
      /* Four kinds, equally likely: ASCII, 0080 to 07FF, surrogates D800 to DFFF, which often end
         up unpaired, and any unit at all. */
      w[k] = (WCHAR)(r == 0 ? Random() % 0x80 : r == 1 ? 0x80 + Random() % 0x780 : r == 2 ? 0xD800 + Random() % 0x800 : Random() & 0xFFFF);
    }
    const int m = WideCharToMultiByte(page, 0, w, n, bytes, 64, NULL, NULL);
    fprintf(file, "%u e ", page);
    for (int k = 0; k < n; ++k) fprintf(file, "%04x", w[k]);
    fprintf(file, " ");
    for (int k = 0; k < m; ++k) fprintf(file, "%02x", (unsigned char)bytes[k]);
    fprintf(file, "\n");
  }
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: dump_code_pages TABLES SAMPLES\n");
    return 2;
  }
  out = fopen(argv[1], "wb");
  FILE* samples = fopen(argv[2], "w");
  if (!out || !samples) return 1;
  EnumSystemCodePagesA(AddPage, CP_INSTALLED);
  qsort(pages, pageCount, sizeof pages[0], ByNumber);
  fwrite("VKCP", 1, 4, out);
  int dumped = 0;
  for (int i = 0; i < pageCount; ++i) {
    CPINFOEXW info;
    if (!GetCPInfoExW(pages[i], 0, &info) || info.MaxCharSize > 2) continue;  /* UTF-7, UTF-8 */
    DumpPage(pages[i], &info);
    Samples(samples, pages[i], &info);
    ++dumped;
  }
  /* Where the next page's number would stand, 0 ends the list. */
  Word(0);
  fprintf(stderr, "%d code pages\n", dumped);
  return fclose(out) || fclose(samples);
}
