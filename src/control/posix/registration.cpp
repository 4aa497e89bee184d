// The module's self-registration: the type library, then the control and its
// property page, with the settings a container reads before it creates them.
#include <cstdio>
#include <string>

#include "control/class_registry.h"
#include "control/exports.h"
#include "control/identifiers.h"
#include "control/module.h"
#include "control/type_library.h"
#include "platform/codepage.h"
#include "platform/com_activation.h"
#include "platform/library.h"
#include "platform/posix/registry_file.h"

namespace varkel {

namespace {

// The universal marshaler that serves every dispatch interface.
constexpr GUID CLSID_PSDispatch = {0x00020420, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The key that Windows names after the type library's system kind.
constexpr char kTypeLibPlatform[] = "linux";

std::string Utf8(OleStringView text) {
  return ToAnsi(text, CP_UTF8);
}

std::string VersionText(WORD major, WORD minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

std::string TypeLibKey() {
  return "TypeLib\\" + GuidText(LIBID_VarkelLib) + "\\" + VersionText(kTypeLibMajor, kTypeLibMinor);
}

std::string Hex(unsigned value) {
  char text[9];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

void RegisterTypeLibrary(RegistryKey& root, const std::string& module) {
  const TypeLibrary& library = VarkelTypeLibrary();
  const std::string libid = GuidText(library.libid);
  const std::string version = VersionText(library.major, library.minor);
  RegistryKey* key = root.Create(TypeLibKey());
  key->SetValue("", Utf8(library.helpString));
  key->Create("FLAGS")->SetValue("", std::to_string(library.flags));
  key->Create(Hex(library.lcid) + "\\" + kTypeLibPlatform)->SetValue("", module);
  key->Create("HELPDIR")->SetValue("", module.substr(0, module.rfind('/') + 1));
  for (const TypeDescription& type : library.types) {
    if (type.kind != TypeKind::kDispatchInterface) continue;
    RegistryKey* entry = root.Create("Interface\\" + GuidText(type.guid));
    entry->SetValue("", Utf8(type.name));
    entry->Create("ProxyStubClsid32")->SetValue("", GuidText(CLSID_PSDispatch));
    RegistryKey* owner = entry->Create("TypeLib");
    owner->SetValue("", libid);
    owner->SetValue("Version", version);
  }
}

void UnregisterTypeLibrary(RegistryKey& root) {
  const TypeLibrary& library = VarkelTypeLibrary();
  const std::string libid = GuidText(library.libid);
  root.Remove(TypeLibKey());
  const std::string libidKey = "TypeLib\\" + libid;
  if (const RegistryKey* versions = root.Find(libidKey); versions && versions->Empty()) {
    root.Remove(libidKey);
  }
  // An interface key is ours only while it names our library.
  for (const TypeDescription& type : library.types) {
    if (type.kind != TypeKind::kDispatchInterface) continue;
    const std::string path = "Interface\\" + GuidText(type.guid);
    const RegistryKey* owner = root.Find(path + "\\TypeLib");
    const std::string* owned = owner ? owner->Value("") : nullptr;
    if (owned && *owned == libid) root.Remove(path);
  }
}

void RegisterClasses(RegistryKey& root, const std::string& module) {
  for (const ClassRegistryEntry& entry : ClassRegistryEntries(module)) {
    RegistryKey* key = root.Create(entry.key);
    if (entry.data) key->SetValue(entry.name, *entry.data);
  }
}

void UnregisterClasses(RegistryKey& root) {
  for (const std::string& key : ClassRegistryKeys()) root.Remove(key);
}

// Each step is one atomic edit of the registry; which write failed is not
// reported, only the step.
bool Apply(void (*step)(RegistryKey&, const std::string&), const std::string& module) {
  std::string error;
  return RegistryFile().Edit([&](RegistryKey& root) { step(root, module); }, error);
}

bool Apply(void (*step)(RegistryKey&)) {
  std::string error;
  return RegistryFile().Edit(step, error);
}

}  // namespace

}  // namespace varkel

using namespace varkel;

HRESULT STDMETHODCALLTYPE DllRegisterServer() {
  ModuleStateScope state;
  const std::string module = ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  if (module.empty() || !Apply(RegisterTypeLibrary, module)) return SELFREG_E_TYPELIB;
  if (!Apply(RegisterClasses, module)) return SELFREG_E_CLASS;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DllUnregisterServer() {
  ModuleStateScope state;
  if (!Apply(UnregisterTypeLibrary)) return SELFREG_E_TYPELIB;
  if (!Apply(UnregisterClasses)) return SELFREG_E_CLASS;
  return S_OK;
}
