// The module's self-registration on the real registry: the type library
// from the module's own resource, then the classes' table.
#include <string>

#include "control/class_registry.h"
#include "control/exports.h"
#include "control/identifiers.h"
#include "control/module.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "platform/library.h"
#include "platform/win32/classes_registry.h"

namespace varkel {

namespace {

std::string ThisModulePath() {
  return ModulePathOf(reinterpret_cast<const void*>(&ThisModulePath));
}

ComPtr<ITypeLib> LoadOwnTypeLibrary(const OleString& module) {
  ComPtr<ITypeLib> library;
  if (FAILED(LoadTypeLibEx(module.c_str(), REGKIND_NONE, library.Put()))) return nullptr;
  return library;
}

bool RegisterTypeLibrary(const std::string& module) {
  OleString path = FromAnsi(module, CP_UTF8);
  ComPtr<ITypeLib> library = LoadOwnTypeLibrary(path);
  if (!library) return false;
  OleString folder = path.substr(0, path.find_last_of(L'\\') + 1);
  return SUCCEEDED(RegisterTypeLib(library.Get(), path.data(), folder.data()));
}

// Under the locale and system the library was registered with, as read from
// the library itself: asked under another locale, the system keeps it.
bool UnregisterTypeLibrary(const std::string& module) {
  ComPtr<ITypeLib> library = LoadOwnTypeLibrary(FromAnsi(module, CP_UTF8));
  if (!library) return false;
  TLIBATTR* attributes = nullptr;
  if (FAILED(library->GetLibAttr(&attributes))) return false;
  const TLIBATTR attr = *attributes;
  library->ReleaseTLibAttr(attributes);
  BStr registered;
  if (FAILED(QueryPathOfRegTypeLib(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum, attr.lcid,
                                   registered.Put()))) {
    return true;  // not registered: nothing to remove
  }
  return SUCCEEDED(
      UnRegisterTypeLib(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum, attr.lcid, attr.syskind));
}

}  // namespace

}  // namespace varkel

using namespace varkel;

HRESULT STDMETHODCALLTYPE DllRegisterServer() {
  ModuleStateScope state;
  const std::string module = ThisModulePath();
  if (module.empty() || !RegisterTypeLibrary(module)) return SELFREG_E_TYPELIB;
  for (const ClassRegistryEntry& entry : ClassRegistryEntries(module)) {
    if (!SetClassesValue(entry.key, entry.name, entry.data ? &*entry.data : nullptr)) {
      return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DllUnregisterServer() {
  ModuleStateScope state;
  const std::string module = ThisModulePath();
  if (module.empty() || !UnregisterTypeLibrary(module)) return SELFREG_E_TYPELIB;
  bool removed = true;
  for (const std::string& key : ClassRegistryKeys()) removed = RemoveClassesKey(key) && removed;
  return removed ? S_OK : SELFREG_E_CLASS;
}
