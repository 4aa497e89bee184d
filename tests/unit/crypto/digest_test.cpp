/*
 * Checks OrvSHA1 through the string it returns: the digest in upper-case hex, or FALSE when the
 * length is not between 1 and the number of characters. The texts are ASCII, so characters and
 * bytes count alike. Expected values come from the shared FIPS vectors or from literals, and Wide
 * brings the narrow ones to the method's string type.
 */
#include "crypto/digest_methods.h"

#include <gtest/gtest.h>

#include <string>

#include "fips180_vectors.h"
#include "platform/com_ptr.h"

namespace varkel {
namespace {

// Widens each char by value, which is right only for ASCII.
OleString Wide(const std::string& ascii) {
  return OleString(ascii.begin(), ascii.end());
}

TEST(OrvSHA1, GivesTheDigestOfTheFips180Messages) {
  for (const Fips180Vector& v : kFips180) {
    BStr text(Wide(v.message));
    EXPECT_EQ(OrvSHA1(text.Get(), static_cast<LONG>(v.message.size())), Wide(v.digest));
  }
}

struct OrvCase {
  const OLECHAR* text;  // null: an absent string
  LONG length;
  const char* result;
};

TEST(OrvSHA1, DigestsTheFirstBytesOrSaysFalse) {
  const OrvCase cases[] = {
      {OLESTR("abcdef"), 3, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {OLESTR("abc"), 4, "FALSE"},
      {OLESTR("abc"), 0, "FALSE"},
      {OLESTR("abc"), -1, "FALSE"},
      {OLESTR("abc"), INT32_MIN, "FALSE"},
      {OLESTR(""), 1, "FALSE"},
      {OLESTR(""), 0, "FALSE"},
      {nullptr, 1, "FALSE"},
      {nullptr, 0, "FALSE"},
  };
  for (const OrvCase& c : cases) {
    // Keeps an absent string apart from an empty one; both give FALSE.
    BStr text = c.text ? BStr(c.text) : BStr();
    EXPECT_EQ(OrvSHA1(text.Get(), c.length), Wide(c.result))
        << (c.text ? "text" : "absent") << " / " << c.length;
  }
}

TEST(OrvSHA1, CountsCharactersUpToTheFirstZero) {
  // The explicit length 7 keeps the embedded zero and what follows it in the string.
  BStr text(OleString(OLESTR("abc\0def"), 7));
  EXPECT_EQ(OrvSHA1(text.Get(), 3), OLESTR("A9993E364706816ABA3E25717850C26C9CD0D89D"));
  EXPECT_EQ(OrvSHA1(text.Get(), 4), OLESTR("FALSE"));
  // A zero far into a long text ends it there too.
  OleString longText(1000, OLESTR('a'));
  longText[700] = OLESTR('\0');
  BStr zeroAt700(longText);
  BStr sevenHundred(OleString(700, OLESTR('a')));
  EXPECT_EQ(OrvSHA1(zeroAt700.Get(), 700), OrvSHA1(sevenHundred.Get(), 700));
  EXPECT_EQ(OrvSHA1(zeroAt700.Get(), 701), OLESTR("FALSE"));
}

}  // namespace
}  // namespace varkel
