/*
 * Builds the type library on first use and gives registration and tools the same constant copy.
 * Build turns the method table into the dispatch interface, adds an event interface without
 * members, and describes a class that refers to both. The tear-off is a separate small object that
 * leads to this data and keeps the control alive while it is held.
 */
#include "control/type_library.h"

#include <new>

#include "control/identifiers.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

namespace varkel {

namespace {

// Positions in the types list that ends Build. The class names its interfaces by these numbers, so
// both orders must change together.
enum TypeIndex : size_t { kDispatch, kEvents, kClass };

TypeLibrary Build() {
  TypeDescription dispatch{TypeKind::kDispatchInterface,
                           OLESTR("_DVarkel"),
                           DIID__DVarkel,
                           OLESTR("Dispatch interface for Varkel Control"),
                           0,
                           {},
                           {}};
  for (const MethodEntry& method : MethodTable()) {
    // The entry points into the method table, so the table must live as long as the library.
    // Methods whose invoke is null are listed too.
    dispatch.functions.push_back({&method, VT_BSTR, OLESTR("method ") + OleString(method.name)});
  }
  TypeDescription events{TypeKind::kDispatchInterface,
                         OLESTR("_DVarkelEvents"),
                         DIID__DVarkelEvents,
                         OLESTR("Event interface for Varkel Control"),
                         0,
                         {},
                         {}};
  TypeDescription control{TypeKind::kClass,
                          OLESTR("Varkel"),
                          CLSID_Varkel,
                          OLESTR("Varkel Control"),
                          TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL,
                          {},
                          {{kDispatch, IMPLTYPEFLAG_FDEFAULT},
                           {kEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}};
  return {OLESTR("VarkelLib"),
          LIBID_VarkelLib,
          kTypeLibMajor,
          kTypeLibMinor,
          0x0409,
          LIBFLAG_FCONTROL,
          OLESTR("Varkel ActiveX Control module"),
          OLESTR("Varkel.hlp"),
          OLESTR("stdole2.tlb"),
          {std::move(dispatch), std::move(events), std::move(control)}};
}

class TypeLibraryTearOff final : public ComObject<IVarkelTypeLibrary> {
 public:
  explicit TypeLibraryTearOff(IUnknown* control) : control_(ComPtr<IUnknown>::Share(control)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IVarkelTypeLibrary) return Hand<IVarkelTypeLibrary>(this, object);
    // Requests for other interfaces go to the control, so IUnknown asked for here yields the
    // control's identity, as COM expects of a tear-off.
    return control_->QueryInterface(riid, object);
  }
  const TypeLibrary& Library() override { return VarkelTypeLibrary(); }

 private:
  ~TypeLibraryTearOff() override = default;

  ComPtr<IUnknown> control_;
};

}  // namespace

const TypeLibrary& VarkelTypeLibrary() {
  // Initialising a local static is thread-safe, so two first callers at once still get one
  // library.
  static const TypeLibrary library = Build();
  return library;
}

// There is no AddRef here: the object starts with one reference, which passes to the caller.
HRESULT CreateTypeLibraryTearOff(IUnknown* control, void** object) {
  if (!object) return E_POINTER;
  *object = new (std::nothrow) TypeLibraryTearOff(control);
  return *object ? S_OK : E_OUTOFMEMORY;
}

}  // namespace varkel
