#include "crypto/digest_methods.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/hex.h"
#include "platform/single_byte_text.h"
#include "base/wiped.h"
#include "crypto/digest.h"
#include "platform/ascii_runs.h"
#include "platform/codepage.h"

namespace varkel {

namespace {

constexpr OLECHAR kFalse[] = OLESTR("FALSE");

// No code page takes more than four bytes for a UTF-16 unit (GB18030, or a
// double-byte character between the shift codes of the EBCDIC host pages);
// a form that did not fit would fail its conversion, never overrun.
constexpr size_t kMaxBytesPerUnit = 4;

// The single-byte form of one piece at a time. Texts may hold secrets: what
// was written is wiped when it goes.
class PieceForm {
 public:
  explicit PieceForm(size_t units) : bytes_(kMaxBytesPerUnit * units) {}

  const uint8_t* Bytes() const { return bytes_.data(); }

  // The form's size, or 0 when the conversion fails; written at offset at.
  size_t Convert(UINT codePage, const OLECHAR* text, size_t units, size_t at = 0) {
    const int size = WideCharToMultiByte(codePage, 0, text, static_cast<int>(units),
                                         reinterpret_cast<char*>(bytes_.data() + at),
                                         static_cast<int>(bytes_.size() - at), nullptr, nullptr);
    // A failed conversion may have filled the buffer before it gave up.
    bytes_.Written(size == 0 ? bytes_.size() : at + static_cast<size_t>(size));
    return static_cast<size_t>(size);
  }

  // The leading ASCII run before any zero, as bytes at offset at; its length.
  size_t NarrowAscii(const OLECHAR* text, size_t units, size_t at) {
    bytes_.Written(at + units);  // bytes past the run may be written too
    return codepage::NarrowAsciiBeforeZero(text, units,
                                           reinterpret_cast<char*>(bytes_.data() + at));
  }

 private:
  SecureBuffer bytes_;
};

void Prefetch(const OLECHAR* text, size_t units) {
  constexpr size_t kLine = 64 / sizeof(OLECHAR);
  for (size_t i = 0; i < units; i += kLine) __builtin_prefetch(text + i);
}

// The digest keeps the core busy and leaves memory idle: the next piece's
// characters are fetched while this piece is digested, a share of them
// beside each half kilobyte, since the memory takes only so many lines at
// once.
void DigestFetchingAhead(Sha1Stream& sha1, const uint8_t* bytes, size_t size, const OLECHAR* next,
                         size_t nextUnits) {
  constexpr size_t kPart = 512;
  const size_t parts = (size + kPart - 1) / kPart;
  const size_t unitsPerPart = parts ? (nextUnits + parts - 1) / parts : 0;
  for (size_t done = 0, fetched = 0; done < size; done += kPart) {
    const size_t units = std::min(unitsPerPart, nextUnits - fetched);
    Prefetch(next + fetched, units);
    fetched += units;
    sha1.Add(bytes + done, std::min(kPart, size - done));
  }
}

bool IsLowSurrogate(OLECHAR unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Where the piece that starts at begin ends; the text is text[0, end). A
// piece ends just before an ASCII character: every code page writes one on
// its own, outside any multi-byte sequence or shift state, so the forms of
// the pieces put together are the form of the whole text. Only a run without
// ASCII longer than the limit is cut inside, between two characters: the same
// bytes again in every page but those with shift states (the EBCDIC host
// pages, never a Windows ANSI page), which get a shift pair at that seam.
size_t PieceEnd(const OLECHAR* text, size_t begin, size_t end) {
  size_t cut = std::min(end, begin + kDigestPieceCharacters);
  const size_t limit = std::min(end, begin + kDigestPieceLimit);
  while (cut < limit && text[cut] >= 0x80) ++cut;
  if (cut < end && IsLowSurrogate(text[cut])) --cut;
  return cut;
}

// Where the run of characters outside ASCII that starts at begin ends: at
// most at limit, and never between the halves of a surrogate pair, which may
// leave the run empty.
size_t NonAsciiRunEnd(const OLECHAR* text, size_t begin, size_t limit, size_t end) {
  size_t cut = begin;
  while (cut < limit && text[cut] >= 0x80) ++cut;
  if (cut < end && IsLowSurrogate(text[cut])) --cut;
  return cut;
}

// The digest over a page that writes ASCII as itself and alone: the ASCII
// runs, nearly all of most texts, are narrowed here in the one pass that also
// finds the first zero, and only the runs between go through the page's
// conversion. end is the text's length; length as below.
bool DigestAsciiKeepingForm(const OLECHAR* text, size_t end, size_t length, UINT codePage,
                            uint8_t* digest) {
  PieceForm form(std::min(end, kDigestPieceCharacters));
  Sha1Stream sha1;
  size_t at = 0;
  for (size_t digested = 0; digested < length;) {
    if (at == end) return false;  // the form, or the text before its zero, is too short
    const size_t units = std::min(end - at, kDigestPieceCharacters);
    size_t used = 0;
    size_t size = 0;
    while (used < units) {
      const size_t run = form.NarrowAscii(text + at + used, units - used, size);
      used += run;
      size += run;
      if (used == units) break;
      if (text[at + used] == 0) {
        end = at + used;
        break;
      }
      const size_t cut = NonAsciiRunEnd(text, at + used, at + units, end) - at;
      if (cut == used) break;  // a pair across the piece's end: the next piece takes it
      const size_t bytes = form.Convert(codePage, text + at + used, cut - used, size);
      if (bytes == 0) return false;
      size += bytes;
      used = cut;
    }
    const size_t taken = std::min(size, length - digested);
    at += used;
    DigestFetchingAhead(sha1, form.Bytes(), taken, text + at,
                        std::min(end, at + kDigestPieceCharacters) - at);
    digested += taken;
  }
  // The first length characters must hold no zero, those not read included.
  if (at < length && CharacterCount(text + at, length - at) < length - at) return false;
  return sha1.Finish(digest) == ResultCode::kOk;
}

// The SHA-1 of the first length bytes of the text's single-byte form, which
// is made and digested a piece at a time with the streaming SHA-1, so that a
// long text's form is never allocated, wiped and scanned whole. False when the
// text has fewer than length characters or its form fewer than length bytes.
bool DigestFormPrefix(BSTR text, size_t length, uint8_t* digest) {
  size_t end = text ? SysStringLen(text) : 0;  // then the first zero, once seen
  if (length > end) return false;
  const UINT codePage = GetACP();  // one page for the whole text
  if (WritesAsciiAlone(codePage))
    return DigestAsciiKeepingForm(text, end, length, codePage, digest);
  PieceForm form(std::min(end, kDigestPieceLimit));
  Sha1Stream sha1;
  size_t begin = 0;
  for (size_t digested = 0; digested < length;) {
    const size_t cut = PieceEnd(text, begin, end);
    // Characters the code page folds together leave fewer bytes than
    // characters; a length past the bytes is too long as well.
    if (cut == begin) return false;
    const size_t size = form.Convert(codePage, text + begin, cut - begin);
    if (size == 0) return false;
    // Every code page writes the zero character as a zero byte, so only a
    // form with one needs the characters scanned for it.
    if (std::memchr(form.Bytes(), 0, size)) {
      const size_t count = CharacterCount(text + begin, cut - begin);
      if (count < cut - begin) {
        end = begin + count;
        if (end < length) return false;
        continue;  // the piece again, up to the zero
      }
    }
    const size_t taken = std::min(size, length - digested);
    DigestFetchingAhead(sha1, form.Bytes(), taken, text + cut,
                        std::min(end, cut + kDigestPieceCharacters) - cut);
    digested += taken;
    begin = cut;
  }
  // Characters of more than one byte gave the bytes before length characters
  // were converted; the rest of those must hold no zero either.
  if (begin < length && CharacterCount(text + begin, length - begin) < length - begin) return false;
  return sha1.Finish(digest) == ResultCode::kOk;
}

}  // namespace

OleString OrvSHA1(BSTR bstrInData, LONG lInDataLen) {
  // A negative length means nothing; it fails like a zero one. An absent text
  // counts as empty and so fails too.
  if (lInDataLen <= 0) return kFalse;
  uint8_t digest[kSha1DigestSize];
  try {
    if (!DigestFormPrefix(bstrInData, static_cast<size_t>(lInDataLen), digest)) return kFalse;
  } catch (const std::bad_alloc&) {
    return kFalse;
  }

  char hex[2 * kSha1DigestSize + 1] = {};
  if (BytesToHex(digest, kSha1DigestSize, hex) != ResultCode::kOk) return kFalse;
  return OleString(hex, hex + 2 * kSha1DigestSize);
}

}  // namespace varkel
