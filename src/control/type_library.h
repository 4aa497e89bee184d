// The control's type library, VarkelLib 1.0: compiled-in data whose dispatch
// interface is built from the method table, so names, identifiers and
// argument types have one source. Registration records it; tools print it.
#pragma once

#include <string>
#include <vector>

#include "control/method_table.h"
#include "platform/com.h"
#include "platform/com_object.h"

namespace varkel {

struct TypeFunction {
  const MethodEntry* method;  // name, DISPID and parameters (declared types)
  VARTYPE returnVt;
  OleString helpString;
};

struct ImplementedType {
  size_t type;  // index in TypeLibrary::types
  int flags;    // IMPLTYPEFLAG_*
};

enum class TypeKind { kDispatchInterface, kClass };

struct TypeDescription {
  TypeKind kind;
  OleString name;
  GUID guid;
  OleString helpString;
  WORD flags;                               // TYPEFLAG_*
  std::vector<TypeFunction> functions;      // a dispatch interface's methods
  std::vector<ImplementedType> interfaces;  // a class's interfaces
};

struct TypeLibrary {
  OleString name;
  GUID libid;
  WORD major;
  WORD minor;
  LCID lcid;
  WORD flags;  // LIBFLAG_*
  OleString helpString;
  OleString helpFile;
  OleString importedLibrary;
  std::vector<TypeDescription> types;
};

const TypeLibrary& VarkelTypeLibrary();

// {9C6B58B1-41C4-4F4D-9E5E-3A0D7C1F2B64} On this platform a tool gets the
// type library from the control through this interface (on Windows it reads
// the module's type library resource).
constexpr IID IID_IVarkelTypeLibrary = {
    0x9C6B58B1, 0x41C4, 0x4F4D, {0x9E, 0x5E, 0x3A, 0x0D, 0x7C, 0x1F, 0x2B, 0x64}};

struct IVarkelTypeLibrary : IUnknown {
  virtual const TypeLibrary& Library() = 0;

 protected:
  ~IVarkelTypeLibrary() = default;
};

}  // namespace varkel

template <>
inline bool IsIdOf<varkel::IVarkelTypeLibrary>(REFIID riid) {
  return riid == varkel::IID_IVarkelTypeLibrary;
}

namespace varkel {

// A tear-off for the control's QueryInterface: it holds a reference on the
// control and answers QueryInterface for the control.
HRESULT CreateTypeLibraryTearOff(IUnknown* control, void** object);

}  // namespace varkel
