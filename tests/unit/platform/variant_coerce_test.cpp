#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/com.h"
#include "variant_support.h"

namespace {

using namespace varkel::test;

TEST(ToString, DoublesWithFifteenDigitsAndTheExponentFormWhereWindowsUsesIt) {
  // Fifteen significant digits hide the rounding error of 0.1 + 0.2, so it reads 0.3. Large values
  // turn to the exponent form at 1E+15, while 1e14 is written out; small ones turn between 0.0001
  // and 0.00001. The exponent has at least two digits, and negative zero loses its sign.
  const struct {
    double value;
    const char16_t* text;
  } cases[] = {
      {0.0, u"0"},
      {-0.0, u"0"},
      {3.0, u"3"},
      {-1.5, u"-1.5"},
      {0.1 + 0.2, u"0.3"},
      {1.0 / 3, u"0.333333333333333"},
      {2.0 / 3, u"0.666666666666667"},
      {1234567.891, u"1234567.891"},
      {999999999999999.0, u"999999999999999"},
      {1e14, u"100000000000000"},
      {1e15, u"1E+15"},
      {1234567890123456.0, u"1.23456789012346E+15"},
      {123456789012345678.0, u"1.23456789012346E+17"},
      {1e21, u"1E+21"},
      {-2.5e100, u"-2.5E+100"},
      {0.0001, u"0.0001"},
      {0.00012345, u"0.00012345"},
      {0.00001, u"1E-05"},
      {1.5e-7, u"1.5E-07"},
      {5e-324, u"4.94065645841247E-324"},
  };
  for (const auto& c : cases) {
    Var out;
    ASSERT_EQ(Change(R8(c.value), VT_BSTR, out), S_OK) << c.value;
    EXPECT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(Text(out), c.text) << c.value;
  }
}

TEST(ToString, OtherTypes) {
  const struct {
    Var src;
    const char16_t* text;
  } cases[] = {
      {I4(0), u"0"},
      {I4(-5), u"-5"},
      {I4(INT32_MIN), u"-2147483648"},
      {I4(INT32_MAX), u"2147483647"},
      {Bool(VARIANT_TRUE), u"-1"},
      {Bool(VARIANT_FALSE), u"0"},
  };
  for (const auto& c : cases) {
    Var out;
    ASSERT_EQ(ChangeInto(&out, &c.src, VT_BSTR), S_OK);
    EXPECT_EQ(Text(out), c.text);
  }

  Var empty;
  ASSERT_EQ(ChangeInto(&empty, &empty, VT_BSTR), S_OK);
  ASSERT_NE(empty.bstrVal, nullptr) << "an empty variant is the empty string, not an absent one";
  EXPECT_EQ(SysStringLen(empty.bstrVal), 0u);
}

TEST(ToString, StringsAreCopiedAbsentStaysAbsent) {
  Var text = Str(std::u16string(u"a\0b", 3));
  Var copy;
  ASSERT_EQ(ChangeInto(&copy, &text, VT_BSTR), S_OK);
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_EQ(Text(copy), std::u16string(u"a\0b", 3));

  Var absent = OfType(VT_BSTR);
  Var out = I4(1);
  ASSERT_EQ(ChangeInto(&out, &absent, VT_BSTR), S_OK);
  EXPECT_EQ(out.vt, VT_BSTR);
  // Wine makes an empty string of it.
  if (!kWine) {
    EXPECT_EQ(out.bstrVal, nullptr);
  }
}

TEST(ToString, Refusals) {
  const struct {
    Var src;
    HRESULT ours;
    HRESULT wine;
  } cases[] = {
      {OfType(VT_NULL), DISP_E_TYPEMISMATCH, DISP_E_TYPEMISMATCH},
      // No object behind it: Wine calls the type bad.
      {OfType(VT_DISPATCH), DISP_E_TYPEMISMATCH, DISP_E_BADVARTYPE},
      // No text a page could read back; Wine writes one.
      {R8(std::numeric_limits<double>::infinity()), DISP_E_TYPEMISMATCH, S_OK},
      {R8(std::nan("")), DISP_E_TYPEMISMATCH, S_OK},
  };
  for (const auto& c : cases) {
    Var out;
    EXPECT_EQ(ChangeInto(&out, &c.src, VT_BSTR), kWine ? c.wine : c.ours) << c.src.vt;
    if (FAILED(kWine ? c.wine : c.ours)) {
      EXPECT_EQ(out.vt, VT_EMPTY) << "a failed coercion leaves the destination alone";
    }
  }
}

// What VT_I4 a text coerces to; an HRESULT where it fails.
struct TextCase {
  const char16_t* text;
  LONG value;
  // Rows that leave this out are expected to succeed.
  HRESULT hr = S_OK;
};

TEST(ToInteger, NumericTextIsReadAsWindowsReadsNumbers) {
  // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Far digits still count: 2.5
  // followed by a distant 1 is above the half and gives 3, where a double would have lost that
  // digit. Exponents apply before rounding, so 15e-1 is 1.5 and gives 2. Hex text is a 32-bit
  // pattern, which makes &HFFFFFFFF -1.
  const TextCase cases[] = {
      {u"42", 42},
      {u"  42  ", 42},
      {u"\t-7\r\n", -7},
      {u"+3", 3},
      {u"-0", 0},
      {u"0000000000000000000000012", 12},
      {u"1,000", 1000},
      {u"1,234,567", 1234567},
      {u"12,34", 1234},  // the grouping is not checked
      {u"5.", 5},
      {u"0.5", 0},
      {u".5", 0},
      {u"1.5", 2},
      {u"2.5", 2},
      {u"3.5", 4},
      {u"-2.5", -2},
      {u"-3.5", -4},
      {u"0.51", 1},
      {u"2.5000000000000000000000001", 3},
      {u"1,000.5", 1000},
      {u"1e3", 1000},
      {u"1.5E1", 15},
      {u"15e-1", 2},
      {u"25E-1", 2},
      {u"1E+2", 100},
      {u"0.0000000000000000000001e22", 1},
      {u"1e-400", 0},
      {u"0e999999999999", 0},
      {u"&H10", 16},
      {u" &hff ", 255},
      {u"&H7FFFFFFF", INT32_MAX},
      {u"&HFFFFFFFF", -1},
      {u"&H0000000000000001", 1},
      {u"&O17", 15},
      {u"2147483647", INT32_MAX},
      {u"-2147483648", INT32_MIN},
      {u"2147483647.4", INT32_MAX},
      {u"-2147483648.5", INT32_MIN},
      {u"1.2,3", 1},  // separators in the fraction are skipped too
      {u"5.,5", 6},
  };
  for (const auto& c : cases) {
    Var out;
    ASSERT_EQ(Change(Str(c.text), VT_I4, out), S_OK) << Narrow(c.text);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, c.value) << Narrow(c.text);
  }
}

TEST(ToInteger, TextThatIsNoNumberOrTooBig) {
  const TextCase cases[] = {
      {u"", 0, DISP_E_TYPEMISMATCH},         {u"   ", 0, DISP_E_TYPEMISMATCH},
      {u"abc", 0, DISP_E_TYPEMISMATCH},      {u"12abc", 0, DISP_E_TYPEMISMATCH},
      {u"1 2", 0, DISP_E_TYPEMISMATCH},      {u"1e", 0, DISP_E_TYPEMISMATCH},
      {u"1e+", 0, DISP_E_TYPEMISMATCH},      {u".", 0, DISP_E_TYPEMISMATCH},
      {u"-", 0, DISP_E_TYPEMISMATCH},        {u",1", 0, DISP_E_TYPEMISMATCH},
      {u"1.2.3", 0, DISP_E_TYPEMISMATCH},    {u"--1", 0, DISP_E_TYPEMISMATCH},
      {u"&H", 0, DISP_E_TYPEMISMATCH},       {u"&HG", 0, DISP_E_TYPEMISMATCH},
      {u"&X1", 0, DISP_E_TYPEMISMATCH},      {u"&O8", 0, DISP_E_TYPEMISMATCH},
      {u"2147483648", 0, DISP_E_OVERFLOW},   {u"-2147483649", 0, DISP_E_OVERFLOW},
      {u"2147483647.5", 0, DISP_E_OVERFLOW}, {u"-2147483648.51", 0, DISP_E_OVERFLOW},
      {u"1e10", 0, DISP_E_OVERFLOW},         {u"99999999999999999999999999", 0, DISP_E_OVERFLOW},
      {u"&H100000000", 0, DISP_E_OVERFLOW},  {u"&O40000000000", 0, DISP_E_OVERFLOW},
  };
  for (const auto& c : cases) {
    Var out;
    EXPECT_EQ(Change(Str(c.text), VT_I4, out), c.hr) << Narrow(c.text);
    EXPECT_EQ(out.vt, VT_EMPTY);
  }
  // An exponent past 32 bits: Wine's parser wraps it and gives a number.
  Var out;
  EXPECT_EQ(Change(Str(u"1e999999999999"), VT_I4, out), kWine ? S_OK : DISP_E_OVERFLOW);
}

// The currency sign, parentheses and trailing signs, as the platform's parser
// reads them in the U.S. English locale (checked under Wine).
TEST(ToInteger, CurrencyParenthesesAndTrailingSigns) {
  // Negatives do not cancel: a minus inside parentheses, or before them, still gives -5. A leading
  // and a trailing sign may differ, as in +5-, where the minus wins, but +5+ and -5- are refused.
  // For 2E25($ the bad ending is reported although the number alone would overflow, so the whole
  // text is parsed before its size is judged.
  const TextCase cases[] = {
      {u"$5", 5},
      {u"5$", 5},
      {u"$ 5", 5},
      {u"$1,000", 1000},
      {u"-$5", -5},
      {u"$-5", -5},
      {u"$5$", 5},
      {u"$1,000.50", 1000},
      {u"$5.5", 6},
      {u"(5)", -5},
      {u"($5)", -5},
      {u"( 5 )", -5},
      {u"(-5)", -5},  // one negative, not two
      {u"-(5)", -5},
      {u"(5-)", -5},
      {u"(5))", -5},
      {u"(1e2)", -100},
      {u"(&HFF)", 255},  // hex keeps its pattern whatever the sign
      {u"-&H10", 16},
      {u"&HFFFFFFFF-", -1},
      {u"5-", -5},
      {u"5 -", -5},
      {u"5+", 5},
      {u"5--", -5},
      {u"+5-", -5},
      {u"-5+", -5},
      {u"+-5", -5},
      {u"1e2$", 100},
      {u"5 ,", 5},
      {u"1,000-", -1000},
      {u"$", 0, DISP_E_TYPEMISMATCH},
      {u"$$5", 0, DISP_E_TYPEMISMATCH},
      {u"++5", 0, DISP_E_TYPEMISMATCH},
      {u"- - 5", 0, DISP_E_TYPEMISMATCH},
      {u"+5+", 0, DISP_E_TYPEMISMATCH},
      {u"-5-", 0, DISP_E_TYPEMISMATCH},
      {u"-(5-)", 0, DISP_E_TYPEMISMATCH},
      {u"((5))", 0, DISP_E_TYPEMISMATCH},
      {u"(5", 0, DISP_E_TYPEMISMATCH},
      {u"5)", 0, DISP_E_TYPEMISMATCH},
      {u"()", 0, DISP_E_TYPEMISMATCH},
      {u"5-5", 0, DISP_E_TYPEMISMATCH},
      {u"5$5", 0, DISP_E_TYPEMISMATCH},
      {u"$,5", 0, DISP_E_TYPEMISMATCH},
      {u"$5e2", 0, DISP_E_TYPEMISMATCH},  // no exponent after the currency sign
      {u"$&H10", 0, DISP_E_TYPEMISMATCH},
      {u"&H10$", 0, DISP_E_TYPEMISMATCH},
      {u"&H10,", 0, DISP_E_TYPEMISMATCH},
      {u"2E25($", 0, DISP_E_TYPEMISMATCH},  // junk first, then the size
      {u"$99999999999", 0, DISP_E_OVERFLOW},
  };
  for (const auto& c : cases) {
    Var out;
    EXPECT_EQ(Change(Str(c.text), VT_I4, out), c.hr) << Narrow(c.text);
    // A refused row has no value to compare, as the destination stays empty.
    if (c.hr == S_OK) {
      EXPECT_EQ(out.lVal, c.value) << Narrow(c.text);
    }
  }
}

TEST(ToInteger, TextEndsAtItsFirstZeroAndAbsentTextIsEmpty) {
  Var out;
  // The string is seven units long, but the number ends at the zero after 12. Copying text to text
  // keeps such a zero and what follows it.
  ASSERT_EQ(Change(Str(std::u16string(u"12\0junk", 7)), VT_I4, out), S_OK);
  EXPECT_EQ(out.lVal, 12);
  EXPECT_EQ(Change(OfType(VT_BSTR), VT_I4, out), DISP_E_TYPEMISMATCH);
}

TEST(ToInteger, DoublesRoundHalfToEven) {
  const struct {
    double value;
    LONG result;
    HRESULT hr = S_OK;
  } cases[] = {
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-3.5, -4},
      {2.4999999, 2},
      {0.49999999999999994, 0},
      {-0.5, 0},
      {2147483647.49, INT32_MAX},
      {-2147483648.5, INT32_MIN},
      {2147483647.5, 0, DISP_E_OVERFLOW},
      {-2147483648.51, 0, DISP_E_OVERFLOW},
      {1e300, 0, DISP_E_OVERFLOW},
      {std::numeric_limits<double>::infinity(), 0, DISP_E_OVERFLOW},
      // Wine gives a number for it.
      {std::nan(""), 0, kWine ? S_OK : DISP_E_OVERFLOW},
  };
  for (const auto& c : cases) {
    Var out;
    ASSERT_EQ(Change(R8(c.value), VT_I4, out), c.hr) << c.value;
    if (c.hr == S_OK && !std::isnan(c.value)) {
      EXPECT_EQ(out.lVal, c.result) << c.value;
    }
  }
}

TEST(ToInteger, OtherTypes) {
  const struct {
    Var src;
    LONG value;
    HRESULT hr = S_OK;
  } cases[] = {
      {Bool(VARIANT_TRUE), -1},
      {Bool(VARIANT_FALSE), 0},
      {OfType(VT_EMPTY), 0},
      {I4(-9), -9},
      {OfType(VT_NULL), 0, DISP_E_TYPEMISMATCH},
      {OfType(VT_UNKNOWN), 0, DISP_E_TYPEMISMATCH},
  };
  for (const auto& c : cases) {
    Var out;
    ASSERT_EQ(ChangeInto(&out, &c.src, VT_I4), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(out.vt, VT_I4);
      EXPECT_EQ(out.lVal, c.value);
    }
  }
}

TEST(VariantChangeType, InPlace) {
  Var v = Str(u" 12 ");
  ASSERT_EQ(ChangeInto(&v, &v, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 12);
  ASSERT_EQ(ChangeInto(&v, &v, VT_BSTR), S_OK);
  EXPECT_EQ(Text(v), u"12");
  ASSERT_EQ(ChangeInto(&v, &v, VT_BSTR), S_OK);
  EXPECT_EQ(Text(v), u"12");

  Var bad = Str(u"x");
  EXPECT_EQ(ChangeInto(&bad, &bad, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Text(bad), u"x") << "left as it was";
}

TEST(VariantChangeType, UnknownTypesAndCombinations) {
  Var out;
  EXPECT_EQ(Change(I4(1), 77, out), DISP_E_BADVARTYPE);
  EXPECT_EQ(Change(OfType(77), VT_I4, out), DISP_E_BADVARTYPE);
  EXPECT_EQ(Change(I4(1), VT_DISPATCH, out), DISP_E_TYPEMISMATCH);
  // Ours converts only to the types the methods take.
  EXPECT_EQ(Change(Str(u"1"), VT_BOOL, out), kWine ? S_OK : DISP_E_TYPEMISMATCH);
  // Wine reads through a null destination.
  if (!kWine) {
    EXPECT_EQ(ChangeInto(nullptr, &out, VT_I4), E_INVALIDARG);
  }
}

}  // namespace
