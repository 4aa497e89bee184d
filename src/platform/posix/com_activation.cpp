/*
 * Finds COM classes through the registry file and creates their objects from shared libraries. A
 * program identifier leads to a class identifier, that to the library path under InprocServer32,
 * and the library's DllGetClassObject to the factory that makes the object. Failures along this
 * path leave a readable message in a per-thread string, which LastActivationError returns beside
 * the HRESULT.
 */
#include "platform/com_activation.h"

#include <algorithm>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/library.h"
#include "platform/posix/registry_file.h"

namespace {

using varkel::GuidText;
using varkel::ParseGuid;
using varkel::RegistryFile;
using varkel::RegistryKey;

thread_local std::string t_lastError;

// Records the message and hands hr back, so a caller can fail in one return statement.
HRESULT Fail(HRESULT hr, std::string message) {
  t_lastError = std::move(message);
  return hr;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a key's default value; false with the error recorded when the
// registry cannot be read, true with *found false when the value is absent.
bool ReadDefault(const std::string& path, std::string& value, bool& found) {
  // The registry is read anew for each lookup and nothing is kept here between calls. A key's
  // default value is the one with the empty name.
  const RegistryFile registry;
  RegistryKey root;
  std::string error;
  if (!registry.Read(root, error)) {
    t_lastError = error;
    return false;
  }
  const RegistryKey* key = root.Find(path);
  const std::string* data = key ? key->Value("") : nullptr;
  found = data != nullptr;
  if (found) value = *data;
  return true;
}

using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);

}  // namespace

namespace varkel {

std::string GuidText(REFGUID g) {
  // 32 digits, 4 dashes and 2 braces make 38 characters, plus the terminator. Digits are upper
  // case and zero-padded, so a GUID has one spelling, which CoGetClassObject uses as a key name.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// Accepts only the braced form, with digits in either case. guid is written after every digit has
// been read, so a failure leaves it as it was.
bool ParseGuid(std::string_view text, GUID& guid) {
  // Where each of the 32 digits sits in "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t dash : {9u, 14u, 19u, 24u}) {
    if (text[dash] != '-') return false;
  }
  uint8_t bytes[16];
  size_t at = 1;
  for (uint8_t& byte : bytes) {
    if (text[at] == '-') ++at;
    const int high = HexDigit(text[at]);
    const int low = HexDigit(text[at + 1]);
    if (high < 0 || low < 0) return false;
    byte = static_cast<uint8_t>(high << 4 | low);
    at += 2;
  }
  // The first three fields are numbers written high byte first: "{00020400-" gives Data1
  // 0x00020400 on a machine of either byte order. The last eight bytes are copied in text order.
  guid.Data1 =
      uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  guid.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  std::copy(bytes + 8, bytes + 16, guid.Data4);
  return true;
}

}  // namespace varkel

int StringFromGUID2(REFGUID guid, LPOLESTR text, int max) {
  const std::string ascii = GuidText(guid);
  // The text needs room for 39 units; with less, nothing is written and the answer is 0. The count
  // returned includes the terminator.
  if (!text || max < static_cast<int>(ascii.size()) + 1) return 0;
  std::copy(ascii.begin(), ascii.end(), text);
  text[ascii.size()] = 0;
  return static_cast<int>(ascii.size()) + 1;
}

// Leaves the thread's last error alone, unlike the lookups below.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  if (!text || !ParseGuid(ToAnsi(text, CP_UTF8), *clsid)) return CO_E_CLASSSTRING;
  return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!progId || !clsid) return E_POINTER;
  t_lastError.clear();
  const std::string name = ToAnsi(progId, CP_UTF8);
  std::string text;
  bool found = false;
  // A backslash separates keys in a path, so a name holding one would reach into some other key.
  // The name is also empty when the conversion to UTF-8 fails.
  if (name.empty() || name.find('\\') != std::string::npos) {
    return Fail(CO_E_CLASSSTRING, "\"" + name + "\" is not a program identifier");
  }
  // ReadDefault has already recorded why the registry could not be read, so the code is returned
  // without Fail.
  if (!ReadDefault(name + "\\CLSID", text, found)) return REGDB_E_READREGDB;
  if (!found) {
    return Fail(CO_E_CLASSSTRING, "the program identifier " + name + " is not registered in " +
                                      RegistryFile().path());
  }
  if (!ParseGuid(text, *clsid)) {
    return Fail(CO_E_CLASSSTRING,
                "the program identifier " + name + " names no class identifier: " + text);
  }
  return S_OK;
}

// On success the caller owns the reference in *object; on the failures found here before the
// library is asked, *object is null.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  t_lastError.clear();
  const std::string name = GuidText(clsid);
  // Other context bits may be set as well, but without the in-process one there is no server to
  // offer.
  if (!(context & CLSCTX_INPROC_SERVER)) {
    return Fail(REGDB_E_CLASSNOTREG, "class " + name + " has only an in-process server");
  }
  std::string path;
  bool found = false;
  if (!ReadDefault("CLSID\\" + name + "\\InprocServer32", path, found)) return REGDB_E_READREGDB;
  if (!found || path.empty()) {
    return Fail(REGDB_E_CLASSNOTREG,
                "class " + name + " is not registered in " + RegistryFile().path());
  }
  // Kept loaded: objects of the class may outlive every reference we know of.
  const HMODULE module =
      LoadLibraryExW(FromAnsi(path, CP_UTF8).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    return Fail(CO_E_DLLNOTFOUND, "cannot load " + path + ": " + LastLoadError());
  }
  const auto get =
      reinterpret_cast<GetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
  if (!get) return Fail(CO_E_ERRORINDLL, path + " has no DllGetClassObject");
  // The library's own HRESULT is passed on unchanged; only the message is added.
  const HRESULT hr = get(clsid, riid, object);
  if (FAILED(hr)) t_lastError = path + " has no class factory for " + name;
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, riid, object);
  // The factory is needed for this one call, so its reference is given back whether or not the
  // object was made. If CreateInstance fails, the last error stays empty, as CoGetClassObject
  // cleared it.
  factory->Release();
  return hr;
}

// The pointer belongs to the calling thread's string and holds until that thread's next lookup or
// activation changes it. Empty when nothing was recorded.
const char* LastActivationError() {
  return t_lastError.c_str();
}
