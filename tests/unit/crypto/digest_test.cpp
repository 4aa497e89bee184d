#include "crypto/digest.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/digest_methods.h"
#include "platform/com_ptr.h"

namespace varkel {
namespace {

std::string Hex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::u16string Wide(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

struct Fips180Vector {
  std::string message;
  const char* digest;
};

const Fips180Vector kFips180[] = {
    {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
    {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
};

TEST(Sha1Digest, GivesTheFips180Values) {
  uint8_t digest[kSha1DigestSize];
  for (const Fips180Vector& v : kFips180) {
    ASSERT_EQ(Sha1Digest(reinterpret_cast<const uint8_t*>(v.message.data()),
                         static_cast<uint32_t>(v.message.size()), digest),
              kOk);
    EXPECT_EQ(Hex(digest, sizeof digest), v.digest) << v.message.substr(0, 10);
  }
  const uint8_t none = 0;
  ASSERT_EQ(Sha1Digest(&none, 0, digest), kOk);
  EXPECT_EQ(Hex(digest, sizeof digest), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST(Sha1Digest, RefusesAbsentBuffers) {
  uint8_t digest[kSha1DigestSize];
  EXPECT_EQ(Sha1Digest(nullptr, 0, digest), ERROR_INVALID_PARAMETER);
  const uint8_t data = 'a';
  EXPECT_EQ(Sha1Digest(&data, 1, nullptr), E_BAD_BUFFER);
}

TEST(OrvSHA1, GivesTheDigestOfTheFips180Messages) {
  for (const Fips180Vector& v : kFips180) {
    BStr text(Wide(v.message));
    EXPECT_EQ(OrvSHA1(text.Get(), static_cast<LONG>(v.message.size())), Wide(v.digest));
  }
}

struct OrvCase {
  const char16_t* text;  // null: an absent string
  LONG length;
  const char* result;
};

TEST(OrvSHA1, DigestsTheFirstBytesOrSaysFalse) {
  const OrvCase cases[] = {
      {u"abcdef", 3, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {u"abc", 4, "FALSE"},
      {u"abc", 0, "FALSE"},
      {u"abc", -1, "FALSE"},
      {u"abc", INT32_MIN, "FALSE"},
      {u"", 1, "FALSE"},
      {u"", 0, "FALSE"},
      {nullptr, 1, "FALSE"},
      {nullptr, 0, "FALSE"},
  };
  for (const OrvCase& c : cases) {
    BStr text = c.text ? BStr(c.text) : BStr();
    EXPECT_EQ(OrvSHA1(text.Get(), c.length), Wide(c.result))
        << (c.text ? "text" : "absent") << " / " << c.length;
  }
}

TEST(OrvSHA1, CountsCharactersUpToTheFirstZero) {
  BStr text(std::u16string(u"abc\0def", 7));
  EXPECT_EQ(OrvSHA1(text.Get(), 3), u"A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(OrvSHA1(text.Get(), 4), u"FALSE");
  // A zero far into a long text ends it there too.
  std::u16string longText(1000, u'a');
  longText[700] = u'\0';
  BStr zeroAt700(longText);
  BStr sevenHundred(std::u16string(700, u'a'));
  EXPECT_EQ(OrvSHA1(zeroAt700.Get(), 700), OrvSHA1(sevenHundred.Get(), 700));
  EXPECT_EQ(OrvSHA1(zeroAt700.Get(), 701), u"FALSE");
}

}  // namespace
}  // namespace varkel
