#include "platform/library.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/posix/elf_needed.h"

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

// Loads, before a library, the libraries it needs that lie in folder and are
// not loaded yet, theirs first: the loader then finds them loaded by name
// when it opens the library (Win32's altered search path). Each holds a
// reference in held until the library itself holds them.
void PreloadNeeded(const std::string& library, const std::string& folder,
                   std::set<std::string>& seen, std::vector<HMODULE>& held) {
  for (const std::string& name : varkel::NeededLibraries(library)) {
    if (name.find('/') != std::string::npos || !seen.insert(name).second) continue;
    const std::string sibling = folder + name;
    if (access(sibling.c_str(), F_OK) != 0) continue;
    if (HMODULE loaded = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
      dlclose(loaded);  // loaded already: the loader takes that one, as Win32 does
      continue;
    }
    PreloadNeeded(sibling, folder, seen, held);
    // One that fails to load is left to fail the library with its own error.
    if (HMODULE h = dlopen(sibling.c_str(), RTLD_NOW | RTLD_LOCAL)) held.push_back(h);
  }
}

HMODULE OpenWithItsFolderFirst(const std::string& path) {
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  std::set<std::string> seen;
  std::vector<HMODULE> held;
  PreloadNeeded(path, folder, seen, held);
  HMODULE h = Open(path);
  for (HMODULE dependency : held) dlclose(dependency);
  return h;
}

// The thread-end release: dlclose itself is the key's destructor, so the C
// library calls it after the thread's code has returned, and nothing returns
// into a module that it unloads.
class ThreadEndRelease {
 public:
  ThreadEndRelease() {
    // dlclose's result is not wanted; the call is the same on this ABI.
    const auto close = reinterpret_cast<void (*)(void*)>(reinterpret_cast<void (*)()>(&dlclose));
    created_ = pthread_key_create(&key_, close) == 0;
  }
  // Runs when this module is unloaded, so no thread still holds a value here.
  ~ThreadEndRelease() {
    if (created_) pthread_key_delete(key_);
  }
  bool Set(HMODULE module) {
    return created_ && !pthread_getspecific(key_) && pthread_setspecific(key_, module) == 0;
  }

 private:
  pthread_key_t key_{};
  bool created_ = false;
};

}  // namespace

HMODULE LoadLibraryExW(LPCOLESTR name, void*, DWORD flags) {
  // We are a shared library of our own: "beside the caller" is beside the
  // module that called us, found from where this call returns to.
  const void* caller = __builtin_return_address(0);
  if (!name || !*name) {
    t_lastError = "empty library name";
    return nullptr;
  }
  const std::string file = LibraryFileFor(ToAnsi(name, CP_UTF8), FolderOf(caller));
  // A bare name is left to the system's search.
  if (file.find('/') == std::string::npos) return Open(file);
  return flags & LOAD_WITH_ALTERED_SEARCH_PATH ? OpenWithItsFolderFirst(file) : Open(file);
}

std::string LibraryFileFor(const std::string& name, const std::string& callerFolder) {
  // A path is opened as it stands.
  if (name.find('/') != std::string::npos) return name;
  // A library that is there but fails to load reports its own error, not the
  // system search's "not found".
  for (std::string folder : {callerFolder, std::string(InstalledLibraryFolder())}) {
    if (folder.empty()) continue;
    if (folder.back() != '/') folder += '/';
    const std::string candidate = folder + name;
    if (access(candidate.c_str(), F_OK) == 0) return candidate;
  }
  return name;
}

const char* InstalledLibraryFolder() {
  return VARKEL_INSTALLED_LIBRARY_FOLDER;
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return {};
  std::error_code ec;
  // The program itself has no name in the loader's list (dladdr would give
  // argv[0], which need not be a path); the kernel knows where it is.
  if (map && map->l_name && !*map->l_name) {
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : program.string();
  }
  if (!info.dli_fname || !*info.dli_fname) return {};
  const auto path = std::filesystem::absolute(info.dli_fname, ec);
  return ec ? std::string() : path.lexically_normal().string();
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) return nullptr;
  dlerror();
  void* symbol = dlsym(module, name);
  if (!symbol) {
    const char* e = dlerror();
    t_lastError = e ? e : std::string("no export ") + name;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  return module && dlclose(module) == 0 ? TRUE : FALSE;
}

HMODULE LoadLibraryOfAddress(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) {
    t_lastError = "no module holds that address";
    return nullptr;
  }
  // By its loaded name, so it is that very module; the program itself has none.
  HMODULE h = dlopen(*map->l_name ? map->l_name : nullptr, RTLD_NOW | RTLD_NOLOAD);
  if (!h) {
    const char* e = dlerror();
    t_lastError = e ? e : "unknown error";
  }
  return h;
}

BOOL FreeLibraryWhenThreadEnds(HMODULE module) {
  static ThreadEndRelease release;
  return module && release.Set(module) ? TRUE : FALSE;
}

const char* LastLoadError() {
  return t_lastError.c_str();
}
