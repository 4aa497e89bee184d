/*
 * Checks the string and variant calls of the COM layer: null against empty strings, lengths with
 * embedded zeros, and ownership after a copy or a clear. Strings are duplicated but interfaces are
 * shared, which shows in the string pointers and in the reference count kept by Counted.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com_ptr.h"

namespace {

TEST(Bstr, AbsentIsNotEmpty) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);

  BStr empty = BStr::Adopt(SysAllocString(u""));
  ASSERT_NE(empty.Get(), nullptr);
  EXPECT_EQ(SysStringLen(empty.Get()), 0u);
  EXPECT_EQ(empty.Get()[0], u'\0');
}

TEST(Bstr, KeepsItsLengthAcrossEmbeddedZeros) {
  // The explicit 5 matters: a view built from the bare literal would end at the first zero.
  BStr s(std::u16string_view(u"ab\0cd", 5));
  EXPECT_EQ(SysStringLen(s.Get()), 5u);
  EXPECT_EQ(s.View(), std::u16string_view(u"ab\0cd", 5));
  EXPECT_EQ(s.Get()[5], u'\0') << "always terminated";

  BStr counted = BStr::Adopt(SysAllocString(u"ab\0cd"));
  EXPECT_EQ(counted.View(), u"ab") << "SysAllocString stops at the first zero";

  BStr blank = BStr::Adopt(SysAllocStringLen(nullptr, 3));
  EXPECT_EQ(blank.View(), std::u16string_view(u"\0\0\0", 3));
}

// Counts references, to see that variants share and release interfaces.
class Counted : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  // Never deletes, as the objects live on the stack. The count starts at 1 for the test's own
  // reference, so 1 at the end means balance.
  ULONG Release() override { return --refs; }
  ULONG refs = 1;
};

TEST(VariantCopy, CopiesStringsAndSharesInterfaces) {
  Variant text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"abc");
  Variant copy;
  ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
  EXPECT_EQ(copy.vt, VT_BSTR);
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_EQ(std::u16string(copy.bstrVal), u"abc");

  Counted object;
  {
    Variant a;
    a.vt = VT_UNKNOWN;
    a.punkVal = &object;
    // Gives the variant its own reference: 2 here, 3 after the copy to b, 2 once b takes the
    // string, 1 after the block.
    object.AddRef();
    Variant b;
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_EQ(object.refs, 3u);
    ASSERT_EQ(VariantCopy(&b, &copy), S_OK) << "the destination's old value is released";
    EXPECT_EQ(object.refs, 2u);
    ASSERT_EQ(VariantCopy(&a, &a), S_OK);
    EXPECT_EQ(object.refs, 2u);
  }
  EXPECT_EQ(object.refs, 1u);
}

TEST(VariantClear, ReleasesAndEmpties) {
  Counted object;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = nullptr;
  EXPECT_EQ(VariantClear(&v), S_OK);
  v.vt = VT_UNKNOWN;
  v.punkVal = &object;
  object.AddRef();
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(object.refs, 1u);
  EXPECT_EQ(v.vt, VT_EMPTY);

  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"freed by the clear (ASan would see a leak)");
  VariantClear(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

}  // namespace
