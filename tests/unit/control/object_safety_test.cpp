// The control's scripting-safety answers.
#include <gtest/gtest.h>

#include "control/varkel_ctrl.h"

namespace varkel {
namespace {

// No answer in these tests has this value, so an out argument that was never written shows up.
constexpr DWORD kUntouched = 0xDEADBEEF;
// An identifier the control does not expose.
constexpr IID IID_Unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

ComPtr<IObjectSafety> NewSafety() {
  ComPtr<IObjectSafety> safety;
  EXPECT_EQ(CVarkelCtrl::CreateInstance(nullptr, IID_IObjectSafety, safety.PutVoid()), S_OK);
  return safety;
}

// Value 1 is INTERFACESAFE_FOR_UNTRUSTED_CALLER and goes with the dispatch interface; value 2 is
// INTERFACESAFE_FOR_UNTRUSTED_DATA and goes with the persistence interfaces. Being exposed is not
// enough to get an answer: IObjectSafety itself is refused.
TEST(ObjectSafety, GetAnswersPerInterface) {
  const struct {
    const char* name;
    IID iid;
    HRESULT hr;
    DWORD enabled;
  } cases[] = {
      {"IDispatch", IID_IDispatch, S_OK, 1},
      {"IPersistPropertyBag", IID_IPersistPropertyBag, S_OK, 2},
      {"IPersistStreamInit", IID_IPersistStreamInit, S_OK, 2},
      {"IPersistStorage", IID_IPersistStorage, S_OK, 2},
      {"IPersistMemory", IID_IPersistMemory, S_OK, 2},
      // Exposed, but neither the dispatch nor a persistence interface.
      {"IOleInPlaceObject", IID_IOleInPlaceObject, E_NOINTERFACE, 0},
      {"IObjectSafety", IID_IObjectSafety, E_NOINTERFACE, 0},
      {"not exposed", IID_Unknown, E_NOINTERFACE, 0},
  };
  auto safety = NewSafety();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both are set again for each row, so an answer left from the row before cannot pass.
    DWORD supported = kUntouched;
    DWORD enabled = kUntouched;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(c.iid, &supported, &enabled), c.hr);
    // Both bits are offered, and written, before any refusal.
    EXPECT_EQ(supported, 3u);
    // A refusal writes 0 here and does not leave the caller's value in place.
    EXPECT_EQ(enabled, c.enabled);
  }
}

// Both pointers are checked before either is written, so the one valid argument keeps its marker.
TEST(ObjectSafety, GetWithAnAbsentOutArgumentWritesNothing) {
  auto safety = NewSafety();
  DWORD value = kUntouched;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &value), E_POINTER);
  EXPECT_EQ(value, kUntouched);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &value, nullptr), E_POINTER);
  EXPECT_EQ(value, kUntouched);
}

// The mask says which bits to change and enabled gives their new values. A nonzero request passes
// only if both equal the interface's own bit: for IDispatch 3/1 fails because the mask also names
// bit 2, and 1/0 fails because the bit cannot be turned off. The request 0/0 changes nothing and
// passes even for an identifier that is not exposed. Refusals here are E_FAIL, where Get answers
// E_NOINTERFACE.
TEST(ObjectSafety, SetAcceptsOnlyTheOneBitEachInterfaceSupports) {
  const struct {
    const char* name;
    IID iid;
    DWORD mask;
    DWORD enabled;
    HRESULT hr;
  } cases[] = {
      {"IDispatch 1/1", IID_IDispatch, 1, 1, S_OK},
      {"IDispatch 1/0", IID_IDispatch, 1, 0, E_FAIL},
      {"IDispatch 3/3", IID_IDispatch, 3, 3, E_FAIL},
      {"IDispatch 3/1", IID_IDispatch, 3, 1, E_FAIL},
      {"IDispatch 2/2", IID_IDispatch, 2, 2, E_FAIL},
      {"IPersistStreamInit 2/2", IID_IPersistStreamInit, 2, 2, S_OK},
      {"IPersistStreamInit 3/3", IID_IPersistStreamInit, 3, 3, E_FAIL},
      {"IPersistStreamInit 1/1", IID_IPersistStreamInit, 1, 1, E_FAIL},
      {"IPersistStreamInit 2/0", IID_IPersistStreamInit, 2, 0, E_FAIL},
      {"IPersistPropertyBag 2/2", IID_IPersistPropertyBag, 2, 2, S_OK},
      {"IPersistPropertyBag 1/1", IID_IPersistPropertyBag, 1, 1, E_FAIL},
      {"IPersistStorage 2/2", IID_IPersistStorage, 2, 2, S_OK},
      {"IPersistStorage 3/3", IID_IPersistStorage, 3, 3, E_FAIL},
      {"IPersistMemory 2/2", IID_IPersistMemory, 2, 2, S_OK},
      {"IPersistMemory 2/0", IID_IPersistMemory, 2, 0, E_FAIL},
      {"IOleInPlaceObject 1/1", IID_IOleInPlaceObject, 1, 1, E_FAIL},
      {"not exposed 2/2", IID_Unknown, 2, 2, E_FAIL},
      {"0/0 IDispatch", IID_IDispatch, 0, 0, S_OK},
      {"0/0 IOleInPlaceObject", IID_IOleInPlaceObject, 0, 0, S_OK},
      {"0/0 not exposed", IID_Unknown, 0, 0, S_OK},
  };
  // One object can serve every row because Set stores nothing.
  auto safety = NewSafety();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(c.iid, c.mask, c.enabled), c.hr);
  }
  // It keeps no state: a refused or accepted Set changes no answer.
  DWORD supported = 0;
  DWORD enabled = 0;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(enabled, 1u);
}

}  // namespace
}  // namespace varkel
