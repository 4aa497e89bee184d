// The type library: its three types, built from the method table.
#include <gtest/gtest.h>

#include "control/identifiers.h"
#include "control/type_library.h"
#include "control/varkel_ctrl.h"

namespace varkel {
namespace {

// The literals here are independent of the library's own code, so a changed name, version, flag or
// help string shows up as a failure.
TEST(TypeLibrary, DescribesVarkelLib) {
  const TypeLibrary& lib = VarkelTypeLibrary();
  EXPECT_EQ(lib.name, u"VarkelLib");
  EXPECT_EQ(lib.libid, LIBID_VarkelLib);
  EXPECT_EQ(lib.major, 1);
  EXPECT_EQ(lib.minor, 0);
  EXPECT_EQ(lib.lcid, 0x0409u);
  EXPECT_EQ(lib.flags, LIBFLAG_FCONTROL);
  EXPECT_EQ(lib.helpString, u"Varkel ActiveX Control module");
  EXPECT_EQ(lib.helpFile, u"Varkel.hlp");
  EXPECT_EQ(lib.importedLibrary, u"stdole2.tlb");

  // An assertion rather than an expectation: the references below index the vector, so a wrong
  // count has to end the test here.
  ASSERT_EQ(lib.types.size(), 3u);
  const TypeDescription& dispatch = lib.types[0];
  const TypeDescription& events = lib.types[1];
  const TypeDescription& control = lib.types[2];
  EXPECT_EQ(dispatch.name, u"_DVarkel");
  EXPECT_EQ(dispatch.guid, DIID__DVarkel);
  EXPECT_EQ(dispatch.helpString, u"Dispatch interface for Varkel Control");
  EXPECT_EQ(events.name, u"_DVarkelEvents");
  EXPECT_EQ(events.guid, DIID__DVarkelEvents);
  EXPECT_EQ(events.helpString, u"Event interface for Varkel Control");
  EXPECT_TRUE(events.functions.empty());
  EXPECT_EQ(control.kind, TypeKind::kClass);
  EXPECT_EQ(control.name, u"Varkel");
  EXPECT_EQ(control.guid, CLSID_Varkel);
  EXPECT_EQ(control.helpString, u"Varkel Control");
  ASSERT_EQ(control.interfaces.size(), 2u);
  // The type numbers match positions in lib.types: 0 is the dispatch interface and 1 the event
  // interface.
  EXPECT_EQ(control.interfaces[0].type, 0u);
  EXPECT_EQ(control.interfaces[0].flags, IMPLTYPEFLAG_FDEFAULT);
  EXPECT_EQ(control.interfaces[1].type, 1u);
  // The source flag marks an interface the control calls rather than implements. Both entries
  // carry the default flag, since a class can have one default interface in each direction.
  EXPECT_EQ(control.interfaces[1].flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
}

TEST(TypeLibrary, ItsDispatchInterfaceIsTheMethodTable) {
  const auto& functions = VarkelTypeLibrary().types[0].functions;
  const auto table = MethodTable();
  ASSERT_EQ(functions.size(), 12u);
  // Equal sizes let the loop below index both sequences with one bound.
  ASSERT_EQ(functions.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    // Addresses are compared, not contents: a description must point at the table's own entry, and
    // an equal copy would fail.
    EXPECT_EQ(functions[i].method, &table[i]);
    EXPECT_EQ(functions[i].returnVt, VT_BSTR);
    EXPECT_EQ(functions[i].helpString, u"method " + std::u16string(table[i].name));
  }
  // The loop takes its expected names from the table itself, so these two literals pin the text
  // independently.
  EXPECT_EQ(functions[0].helpString, u"method StartMonitor");
  EXPECT_EQ(functions[10].helpString, u"method OrvCrypt");
  // ReadFileEx (10) comes before OrvSHA1 (9).
  EXPECT_EQ(functions[8].method->dispid, 10);
  EXPECT_EQ(functions[9].method->dispid, 9);
  // GetDevState's argument is declared a pointer to an unsigned 32-bit integer.
  const MethodParam& state = functions[3].method->params[0];
  EXPECT_EQ(std::u16string(state.name), u"pdwState");
  EXPECT_EQ(state.declaredVt, VT_UI4);
  EXPECT_TRUE(state.declaredByRef);
}

TEST(TypeLibrary, TheControlHandsItOutWithItsOwnIdentity) {
  ComPtr<IUnknown> control;
  ASSERT_EQ(CVarkelCtrl::CreateInstance(nullptr, IID_IUnknown, control.PutVoid()), S_OK);
  ComPtr<IVarkelTypeLibrary> provider;
  ASSERT_EQ(control->QueryInterface(IID_IVarkelTypeLibrary, provider.PutVoid()), S_OK);
  // The provider must return the very object the free function returns, so addresses are compared.
  EXPECT_EQ(&provider->Library(), &VarkelTypeLibrary());
  ComPtr<IUnknown> back;
  ASSERT_EQ(provider->QueryInterface(IID_IUnknown, back.PutVoid()), S_OK);
  // COM identity: asking any interface of one object for IUnknown must give the same pointer.
  EXPECT_EQ(back.Get(), control.Get());
  ComPtr<IVarkelTypeLibrary> again;
  EXPECT_EQ(back->QueryInterface(IID_IVarkelTypeLibrary, again.PutVoid()), S_OK);
}

}  // namespace
}  // namespace varkel
