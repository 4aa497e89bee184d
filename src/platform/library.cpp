#include "platform/library.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "platform/codepage.h"

namespace {

thread_local std::string t_lastError;

std::string FolderOf(const void* address) {
  const std::string path = ModulePathOf(address);
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

HMODULE Open(const std::string& path) {
  HMODULE h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    t_lastError = e ? e : "unknown error";
  }
  return h;
}

}  // namespace

HMODULE LoadLibraryExW(LPCOLESTR name, void*, DWORD) {
  if (!name || !*name) {
    t_lastError = "empty library name";
    return nullptr;
  }
  const std::string path = ToAnsi(name, CP_UTF8);
  // A path is opened as it stands; the dynamic loader then resolves its
  // dependencies through their own run paths, which is the altered search
  // order on this platform.
  if (path.find('/') != std::string::npos) return Open(path);
  const std::string beside = FolderOf(reinterpret_cast<const void*>(&LoadLibraryExW));
  if (!beside.empty()) {
    if (HMODULE h = Open(beside + path)) return h;
  }
  return Open(path);
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
  std::error_code ec;
  const auto path = std::filesystem::absolute(info.dli_fname, ec);
  return ec ? std::string() : path.lexically_normal().string();
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) return nullptr;
  return reinterpret_cast<FARPROC>(dlsym(module, name));
}

BOOL FreeLibrary(HMODULE module) { return module && dlclose(module) == 0 ? TRUE : FALSE; }

const char* LastLoadError() { return t_lastError.c_str(); }
