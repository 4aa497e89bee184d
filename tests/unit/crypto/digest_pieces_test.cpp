// OrvSHA1 digests the text's single-byte form piece by piece; these tests
// hold it to the one-shot digest of the whole form, around the seams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/hex.h"
#include "platform/single_byte_text.h"
#include "crypto/digest.h"
#include "crypto/digest_methods.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"

namespace varkel {
namespace {

std::u16string Hex(const uint8_t* digest) {
  char hex[2 * kSha1DigestSize];
  EXPECT_EQ(BytesToHex(digest, kSha1DigestSize, hex), ResultCode::kOk);
  return std::u16string(hex, hex + sizeof hex);
}

// The method's rules over the whole single-byte form, with the one-shot digest.
std::u16string WholeFormDigest(BSTR text, LONG length) {
  if (length <= 0 || static_cast<size_t>(length) > CharacterCount(text)) return u"FALSE";
  const SingleByteText form(text);
  if (static_cast<size_t>(length) > form.Size()) return u"FALSE";
  uint8_t digest[kSha1DigestSize];
  if (Sha1Digest(form.Bytes(), static_cast<uint32_t>(length), digest) != ResultCode::kOk) {
    return u"FALSE";
  }
  return Hex(digest);
}

// The system code page for one test (it is read on every conversion).
class SystemCodePage {
 public:
  explicit SystemCodePage(UINT codePage) {
    if (const char* value = std::getenv("VARKEL_ACP")) saved_ = value;
    setenv("VARKEL_ACP", std::to_string(codePage).c_str(), 1);
  }
  ~SystemCodePage() {
    if (saved_) {
      setenv("VARKEL_ACP", saved_->c_str(), 1);
    } else {
      unsetenv("VARKEL_ACP");
    }
  }
  SystemCodePage(const SystemCodePage&) = delete;
  SystemCodePage& operator=(const SystemCodePage&) = delete;

 private:
  std::optional<std::string> saved_;
};

constexpr size_t K = kDigestPieceCharacters;
constexpr size_t kLimit = kDigestPieceLimit;
constexpr char16_t kHan = u'\u4E2D';  // two bytes in 936, three in UTF-8, '?' in 1252
constexpr char16_t kHigh = 0xD83D;    // U+1F600: four bytes in GB18030 and UTF-8
constexpr char16_t kLow = 0xDE00;

std::u16string Ascii(size_t count) {
  std::u16string text(count, u'\0');
  for (size_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(u'a' + i % 26);
  return text;
}

struct PiecesCase {
  const char* name;
  std::u16string text;
  std::vector<LONG> digested;  // lengths that give a digest
  std::vector<LONG> refused;   // lengths that give "FALSE"
  bool cutInsideRun = false;   // a run without ASCII longer than a piece's limit
};

std::vector<PiecesCase> Cases() {
  const LONG k = static_cast<LONG>(K);
  std::vector<PiecesCase> cases;
  cases.push_back({"ASCII over three pieces",
                   Ascii(3 * K + 5),
                   {1, k - 1, k, k + 1, 2 * k + 7, 3 * k + 5},
                   {0, 3 * k + 6}});
  for (size_t size : {K - 1, K, K + 1}) {
    cases.push_back({"ASCII of about a piece", Ascii(size), {static_cast<LONG>(size)}, {}});
  }
  cases.push_back({"characters of several bytes across the first seam",
                   Ascii(K - 3) + std::u16string(8, kHan) + Ascii(K + 5),
                   {k - 2, k, k + 1, k + 4, k + 9, 2 * k + 10},
                   {2 * k + 11}});
  cases.push_back({"surrogate pair across the first seam",
                   Ascii(K - 1) + kHigh + kLow + Ascii(K - 1),
                   {k - 1, k, k + 1, k + 2, 2 * k},
                   {}});
  {
    // Three double-byte characters and an ASCII one, over and over: the
    // lengths end inside characters of later pieces.
    std::u16string text;
    while (text.size() < 3 * K) text += std::u16string(3, kHan) + u'a';
    cases.push_back({"lengths ending inside a character",
                     text,
                     {2 * k + 1, 2 * k + 2, 3 * k - 1, 3 * k},
                     {3 * k + 1}});
  }
  {
    // In the multi-byte pages the bytes are there before the zero is reached.
    std::u16string text(3 * K, kHan);
    text[K + 10] = u'\0';
    cases.push_back({"zero after the bytes asked for", text, {k, k + 10}, {k + 11, 2 * k}});
  }
  {
    std::u16string text = Ascii(2 * K);
    text[K] = u'\0';
    cases.push_back({"zero at a seam", text, {k - 1, k}, {k + 1}});
  }
  {
    // Short runs of each kind at every offset within a block of units, and a
    // lone high surrogate before ASCII; a zero inside an ASCII run.
    std::u16string text;
    for (size_t n = 0; text.size() < 2 * K; n = (n + 1) % 37) {
      text += Ascii(n) + kHan + std::u16string(n % 3, kHan) + kHigh + kLow + kHigh;
    }
    const LONG zero = static_cast<LONG>(text.size()) + 11;
    text += Ascii(40);
    text[zero] = u'\0';
    cases.push_back({"short runs of each kind, then a zero", text, {k, zero}, {zero + 1}});
  }
  {
    // ASCII after the run, so that the lengths reach past the cut in every
    // page's bytes.
    std::u16string text(kLimit + 100, kHan);
    text[kLimit - 1] = kHigh;
    text[kLimit] = kLow;
    text += Ascii(4 * kLimit);
    const LONG count = static_cast<LONG>(text.size());
    cases.push_back({"surrogate pair where a long run is cut",
                     text,
                     {count - 3 * static_cast<LONG>(kLimit), count},
                     {count + 1},
                     true});
  }
  return cases;
}

struct Page {
  UINT codePage;
  bool shiftStates;  // double-byte runs between shift codes
};

class OrvSHA1InPieces : public testing::TestWithParam<Page> {};

TEST_P(OrvSHA1InPieces, GivesTheDigestOfTheWholeForm) {
  const SystemCodePage page(GetParam().codePage);
  ASSERT_EQ(GetACP(), GetParam().codePage);
  for (const PiecesCase& c : Cases()) {
    // Only there is the form of a page with shift states cut where the
    // whole form is not: it gets a shift pair at that seam.
    if (c.cutInsideRun && GetParam().shiftStates) continue;
    const BStr text(c.text);
    for (LONG length : c.digested) {
      const std::u16string expected = WholeFormDigest(text.Get(), length);
      EXPECT_NE(expected, u"FALSE") << c.name << " / " << length;
      EXPECT_EQ(OrvSHA1(text.Get(), length), expected) << c.name << " / " << length;
    }
    for (LONG length : c.refused) {
      EXPECT_EQ(WholeFormDigest(text.Get(), length), u"FALSE") << c.name << " / " << length;
      EXPECT_EQ(OrvSHA1(text.Get(), length), u"FALSE") << c.name << " / " << length;
    }
  }
}

// A character the page lacks is digested as the platform writes it: its best
// fit where there is one.
TEST(OrvSHA1, DigestsTheBestFitOfWhatThePageLacks) {
  const SystemCodePage page(1252);
  const struct {
    const char16_t* text;
    const char16_t* digest;
  } cases[] = {
      {u"āĀ", u"AF6917443D0200038FAAF39E1F7F0F8983048B1C"},            // "aA"
      {u"\uFF10\u2212", u"046EA6E92945727581CC0D3550754BF545FBCCE3"},  // "0-"
  };
  for (const auto& c : cases) {
    const BStr text(c.text);
    EXPECT_EQ(OrvSHA1(text.Get(), 2), c.digest);
  }
}

INSTANTIATE_TEST_SUITE_P(CodePages, OrvSHA1InPieces,
                         testing::Values(Page{1252, false}, Page{936, false}, Page{54936, false},
                                         Page{65001, false}, Page{930, true}),
                         [](const testing::TestParamInfo<Page>& param) {
                           return "cp" + std::to_string(param.param.codePage);
                         });

}  // namespace
}  // namespace varkel
