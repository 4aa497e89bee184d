// The coercion under a user locale whose separators are not U.S. English's:
// run with LC_ALL=de_DE.UTF-8 (compiled for the tests into LOCPATH), against
// our stand-in here and against Wine's own coercion on Windows, where the
// same settings make the user's default locale German.
#include <gtest/gtest.h>

#include "platform/com.h"
#include "variant_support.h"

namespace {

using namespace varkel::test;

TEST(GermanLocale, DoublesTakeTheDecimalComma) {
  const struct {
    double value;
    const char16_t* text;
  } cases[] = {
      {2.5, u"2,5"},
      {-1.5, u"-1,5"},
      {1234567.891, u"1234567,891"},
      {0.0001, u"0,0001"},
      {3.0, u"3"},
      // The exponent form keeps its point (Wine's answer).
      {1.5e-7, u"1.5E-07"},
      {1234567890123456.0, u"1.23456789012346E+15"},
      {1e15, u"1E+15"},
  };
  for (const auto& c : cases) {
    Var out;
    ASSERT_EQ(Change(R8(c.value), VT_BSTR, out), S_OK) << c.value;
    EXPECT_EQ(Text(out), c.text) << c.value;
  }
  Var out;
  ASSERT_EQ(Change(I4(-1234567), VT_BSTR, out), S_OK);
  EXPECT_EQ(Text(out), u"-1234567");
}

TEST(GermanLocale, TextIsReadWithTheCommaForDecimalsAndTheDotForThousands) {
  const struct {
    const char16_t* text;
    LONG value;
    HRESULT hr = S_OK;
  } cases[] = {
      {u"2,5", 2},
      {u"3,5", 4},
      {u"2.5", 25},  // a thousands separator
      {u"1.234.567", 1234567},
      {u"1.000,5", 1000},
      {u"1,5E1", 15},
      {u"-0,5", 0},
      {u"5.", 5},
      {u"42", 42},
      {u"1,2,3", 0, DISP_E_TYPEMISMATCH},
      {u"1.5", 15},
      {u",5", 0},
  };
  for (const auto& c : cases) {
    Var out;
    EXPECT_EQ(Change(Str(c.text), VT_I4, out), c.hr) << Narrow(c.text);
    if (c.hr == S_OK) {
      EXPECT_EQ(out.lVal, c.value) << Narrow(c.text);
    }
  }
}

}  // namespace
