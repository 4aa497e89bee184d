#include "platform/library.h"

#include "platform/codepage.h"
#include "platform/string_resources.h"

namespace {

HMODULE ModuleOf(const void* address, DWORD flags) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | flags,
                          static_cast<LPCWSTR>(address), &module)) {
    return nullptr;
  }
  return module;
}

}  // namespace

std::string ModulePathOf(const void* address) {
  HMODULE module = ModuleOf(address, GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
  if (!module) return {};
  // Long paths grow the buffer until the name fits.
  OleString path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return ToAnsi(path, CP_UTF8);
    }
    // A result as long as the buffer means the path was cut. The size doubles from 260 to 520 and
    // on to 33280, where a path that still does not fit gives an empty result.
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

HMODULE ModuleHandleOf(const void* address) {
  return ModuleOf(address, GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
}

HMODULE LoadLibraryOfAddress(const void* address) {
  return ModuleOf(address, 0);
}

const char* LastLoadError() {
  // Plain data, as every thread_local of a module must be (message_box.cpp).
  thread_local char kept[512];
  std::string text;
  const DWORD code = GetLastError();
  OLECHAR* words = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<OLECHAR*>(&words), 0, nullptr);
  text = length ? ToAnsi(OleStringView(words, length), CP_UTF8) : "error " + std::to_string(code);
  LocalFree(words);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
  kept[text.copy(kept, sizeof kept - 1)] = '\0';
  return kept;
}

void LogLoadFailure(LPCWSTR name) {
  // Read first: the conversions below may set the thread's last error.
  const std::string why = LastLoadError();
  const std::string text =
      "varkel: " + ToAnsi(name ? name : L"", CP_UTF8) + " did not load: " + why + "\n";
  OutputDebugStringA(text.c_str());
}

int LoadStringW(UINT id, LPOLESTR buffer, int capacity) {
  HMODULE module = ModuleOf(reinterpret_cast<const void*>(&ModuleOf),
                            GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
  return ::LoadStringW(module, id, buffer, capacity);
}

namespace varkel {

HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags) {
  if (!name) return nullptr;
  const OleStringView bare(name);
  if (bare.find_first_of(L"\\/:") == OleStringView::npos) {
    const OleString self =
        FromAnsi(ModulePathOf(reinterpret_cast<const void*>(&ModuleOf)), CP_UTF8);
    const OleString beside = self.substr(0, self.find_last_of(L'\\') + 1) + OleString(bare);
    if (!self.empty() && GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return ::LoadLibraryExW(beside.c_str(), reserved, flags);
    }
  }
  return ::LoadLibraryExW(name, reserved, flags);
}

}  // namespace varkel
