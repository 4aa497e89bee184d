#include "platform/library.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

// Why a needed library in the folder is not found: glibc finds a library it
// loaded by path again under its soname alone, and searches no folder but the
// run path's, LD_LIBRARY_PATH (read at start) and the system's.
std::string NotFoundBecause(const std::string& name) {
  return ", but its soname is not " + name +
         ", and the system's loader takes a library loaded from a folder for a needed name "
         "only by its soname: link it with -Wl,-soname," +
         name + ", or give the device library the run path $ORIGIN";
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
// reference in held until the library itself holds them. The system's loader
// matches a needed name to a library loaded by path through the library's
// soname only, so one without a soname is preloaded in vain: its name goes
// to unnamed, for the error.
void PreloadNeeded(const std::string& library, const std::string& folder,
                   std::set<std::string>& seen, std::vector<HMODULE>& held,
                   std::vector<std::string>& unnamed) {
  for (const std::string& name : varkel::NeededLibraries(library)) {
    if (name.find('/') != std::string::npos || !seen.insert(name).second) continue;
    const std::string sibling = folder + name;
    if (access(sibling.c_str(), F_OK) != 0) continue;
    if (HMODULE loaded = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
      dlclose(loaded);  // loaded already: the loader takes that one, as Win32 does
      continue;
    }
    PreloadNeeded(sibling, folder, seen, held, unnamed);
    if (varkel::ReadDynamicNames(sibling).soname != name) unnamed.push_back(name);
    // One that fails to load is left to fail the library with its own error.
    if (HMODULE h = dlopen(sibling.c_str(), RTLD_NOW | RTLD_LOCAL)) held.push_back(h);
  }
}

HMODULE OpenWithItsFolderFirst(const std::string& path) {
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  std::set<std::string> seen;
  std::vector<HMODULE> held;
  std::vector<std::string> unnamed;
  PreloadNeeded(path, folder, seen, held, unnamed);
  HMODULE h = Open(path);
  for (HMODULE dependency : held) dlclose(dependency);
  if (!h) {
    for (const std::string& name : unnamed) {
      if (t_lastError.find(name) == std::string::npos) continue;
      t_lastError += " (" + name + " is in the library's folder" + NotFoundBecause(name) + ")";
      break;
    }
  }
  return h;
}

// The thread-end release. The C library calls it (as the key's destructor)
// after the thread's own code, its thread_local destructors included, has
// returned, so nothing returns into a module that it unloads.
//
// At exit() the C library runs every loaded module's static destructors while
// other threads still run: a thread that ended then and unloaded its module
// would unmap code that exit is running (a static destructor of the module or
// of the device library it frees). So once exit has begun, a thread-end
// release is skipped; the process ends with the module loaded.
//
// Plain state, never destroyed: a thread may end while exit runs the
// destructors of this very library.
pthread_mutex_t g_releaseLock = PTHREAD_MUTEX_INITIALIZER;
bool g_exiting = false;
pthread_key_t g_releaseKey;
bool g_keyCreated = false;
// The loader's count of libraries loaded when MarkExiting was last registered.
unsigned long long g_loadsAtRegistration = 0;

void ReleaseAtThreadEnd(void* module) {
  pthread_mutex_lock(&g_releaseLock);
  if (!g_exiting) dlclose(module);
  pthread_mutex_unlock(&g_releaseLock);
}

// Waits for a release in progress, and none starts afterwards.
void MarkExiting() {
  pthread_mutex_lock(&g_releaseLock);
  g_exiting = true;
  pthread_mutex_unlock(&g_releaseLock);
}

unsigned long long LibrariesLoadedSoFar() {
  unsigned long long adds = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        *static_cast<unsigned long long*>(out) = info->dlpi_adds;
        return 1;
      },
      &adds);
  return adds;
}

// With g_releaseLock held. exit() runs its handlers last registered first, so
// MarkExiting must be registered after the static destructors of every module
// a thread may release: once more whenever a library was loaded since.
bool ArmRelease() {
  if (!g_keyCreated) {
    // The key's destructor lives here: this library stays for the process.
    Dl_info self{};
    if (!dladdr(reinterpret_cast<const void*>(&ReleaseAtThreadEnd), &self) || !self.dli_fname ||
        !dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) ||
        pthread_key_create(&g_releaseKey, &ReleaseAtThreadEnd) != 0) {
      return false;
    }
    g_keyCreated = true;
  }
  const unsigned long long loads = LibrariesLoadedSoFar();
  if (loads != g_loadsAtRegistration) {
    if (atexit(&MarkExiting) != 0) return false;
    g_loadsAtRegistration = loads;
  }
  return true;
}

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
  if (!module) return FALSE;
  pthread_mutex_lock(&g_releaseLock);
  const bool armed = !g_exiting && ArmRelease() && !pthread_getspecific(g_releaseKey) &&
                     pthread_setspecific(g_releaseKey, module) == 0;
  pthread_mutex_unlock(&g_releaseLock);
  return armed ? TRUE : FALSE;
}

const char* LastLoadError() {
  return t_lastError.c_str();
}

void LogLoadFailure(LPCOLESTR name) {
  std::fprintf(stderr, "varkel: %s did not load: %s\n", ToAnsi(name ? name : u"", CP_UTF8).c_str(),
               LastLoadError());
}
