// Automation over the method table.
#include <gtest/gtest.h>

#include "control/method_table.h"
#include "control/varkel_ctrl.h"
#include "host/module_client.h"

namespace varkel {
namespace {

// Table order is not dispid order: ReadFileEx (10) stands before OrvSHA1 (9). A dispid therefore
// cannot be used as an index, and lookups go through FindMethod.
TEST(MethodTable, ListsTheTwelveMethodsInTypeLibraryOrder) {
  const std::vector<std::pair<std::u16string, DISPID>> expected = {
      {u"StartMonitor", 1},  {u"OpenDevice", 2},    {u"CloseDevice", 3}, {u"GetDevState", 4},
      {u"VerifyUserPin", 5}, {u"UnLockUserPin", 6}, {u"GetUserName", 7}, {u"ChangeUserPin", 8},
      {u"ReadFileEx", 10},   {u"OrvSHA1", 9},       {u"OrvCrypt", 11},   {u"GetLibVersion", 12}};
  auto table = MethodTable();
  ASSERT_EQ(table.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table[i].name, expected[i].first);
    EXPECT_EQ(table[i].dispid, expected[i].second);
    // Equal addresses show that a lookup returns the table's own entry and not a copy.
    EXPECT_EQ(FindMethod(expected[i].second), &table[i]);
  }
  // Names match without regard to case but only as a whole, so the prefix "OrvSHA" finds nothing.
  EXPECT_EQ(FindMethod(u"orvsha1"), FindMethod(9));
  EXPECT_EQ(FindMethod(u"GETLIBVERSION"), FindMethod(12));
  EXPECT_EQ(FindMethod(u"OrvSHA"), nullptr);
  EXPECT_EQ(FindMethod(13), nullptr);
  EXPECT_EQ(FindMethod(u"GetDevState")->params[0].declaredVt, VT_UI4);
}

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running on an empty pointer.
    ASSERT_EQ(CVarkelCtrl::CreateInstance(nullptr, IID_IDispatch, control.PutVoid()), S_OK);
  }
  host::CallOutcome Call(const host::MethodName& method, std::vector<VARIANT> args = {}) {
    return host::CallMethod(control.Get(), method, args);
  }
  ComPtr<IDispatch> control;
};

TEST_F(Dispatch, CallsByNameAndByDispid) {
  for (const host::MethodName& m : {host::MethodName(u"GetLibVersion"),
                                    host::MethodName(u"getlibversion"), host::MethodName(12)}) {
    const auto out = Call(m);
    EXPECT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.result, u"1.0.0.3");
  }
}

// An unknown name already fails at the name lookup, while an unknown dispid skips that step and is
// refused by the call itself.
TEST_F(Dispatch, RefusesWhatTheTableDoesNotAllow) {
  VARIANT one{};
  one.vt = VT_I4;
  struct Case {
    host::MethodName method;
    std::vector<VARIANT> args;
    HRESULT hr;
  };
  const Case cases[] = {
      {u"GetLibVersion", {one}, DISP_E_BADPARAMCOUNT},
      {u"NoSuchMethod", {}, DISP_E_UNKNOWNNAME},
      {99, {}, DISP_E_MEMBERNOTFOUND},
  };
  for (const Case& c : cases) {
    // The table of cases is const, so the call gets a copy it may modify.
    auto args = c.args;
    EXPECT_EQ(host::CallMethod(control.Get(), c.method, args).hr, c.hr);
  }
}

// Invoke demands IID_NULL as its interface argument and accepts a method call only, even though
// dispid 12 exists.
TEST_F(Dispatch, ChecksInterfaceNamedArgumentsAndFlags) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant result;
  EXPECT_EQ(
      control->Invoke(12, IID_IDispatch, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
      DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(
      control->Invoke(12, IID_NULL, 0, DISPATCH_PROPERTYPUT, &none, &result, nullptr, nullptr),
      DISP_E_MEMBERNOTFOUND);
  DISPID named = 0;
  VARIANT arg{};
  // One argument, and that one is named. The plain argument above gives DISP_E_BADPARAMCOUNT for
  // this method, so named arguments are refused before the count is checked.
  DISPPARAMS withNamed{&arg, &named, 1, 1};
  EXPECT_EQ(
      control->Invoke(12, IID_NULL, 0, DISPATCH_METHOD, &withNamed, &result, nullptr, nullptr),
      DISP_E_NONAMEDARGS);
  // A caller that wants no result still gets the call.
  EXPECT_EQ(control->Invoke(12, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            S_OK);
  // Each call's result string is a new one.
  Variant first, second;
  control->Invoke(12, IID_NULL, 0, DISPATCH_METHOD, &none, &first, nullptr, nullptr);
  control->Invoke(12, IID_NULL, 0, DISPATCH_METHOD, &none, &second, nullptr, nullptr);
  ASSERT_EQ(first.vt, VT_BSTR);
  // The caller frees each result, so two calls sharing one string would free it twice.
  EXPECT_NE(first.bstrVal, second.bstrVal);
}

TEST_F(Dispatch, LooksUpOnlyMemberNames) {
  std::u16string name = u"OrvSHA1", param = u"bstrInData";
  // The first name is the member and later ones are its parameters. GetIDsOfNames takes non-const
  // strings, hence the writable buffers.
  LPOLESTR names[] = {name.data(), param.data()};
  DISPID ids[2] = {};
  EXPECT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 9);
  // One unresolved name fails the whole call, but the array stays usable: the member keeps 9 and
  // the parameter is marked DISPID_UNKNOWN.
  EXPECT_EQ(control->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 9);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

}  // namespace
}  // namespace varkel
