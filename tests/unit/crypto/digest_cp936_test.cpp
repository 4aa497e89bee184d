// Runs with the system ANSI code page 936, where a Chinese character takes
// two bytes.
#include <gtest/gtest.h>

#include "crypto/digest_methods.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"

namespace varkel {
namespace {

TEST(OrvSHA1InCodePage936, DigestsTheCodePageFormsFirstBytes) {
  ASSERT_EQ(GetACP(), 936u);
  BStr text(OLESTR("\u4E2D\u6587"));  // D6 D0 CE C4 in code page 936
  // Two characters, length 2: the first character's two bytes alone.
  EXPECT_EQ(OrvSHA1(text.Get(), 2), OLESTR("66CB1675A06C10311F991AB9D6FB62407146F653"));
  // The length is bounded by the characters, not the four bytes.
  EXPECT_EQ(OrvSHA1(text.Get(), 3), OLESTR("FALSE"));
}

}  // namespace
}  // namespace varkel
