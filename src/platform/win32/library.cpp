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
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

HMODULE LoadLibraryOfAddress(const void* address) {
  return ModuleOf(address, 0);
}

const char* LastLoadError() {
  thread_local std::string text;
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
  return text.c_str();
}

int LoadStringW(UINT id, LPOLESTR buffer, int capacity) {
  HMODULE module = ModuleOf(reinterpret_cast<const void*>(&ModuleOf),
                            GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
  return ::LoadStringW(module, id, buffer, capacity);
}
