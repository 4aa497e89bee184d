// Loads the simulated Ombrel.dll beside it, starts threads that each watch
// the readers (as a monitor thread's first call does) and end, and exits
// while they are ending: the exit ends those threads wherever they are, and
// then runs the library's destructors. Run by exit_test.cpp.
#include <windows.h>

#include <cstdint>
#include <cstdlib>

namespace {

using WatchDevEvents = uint32_t(__stdcall*)();

WatchDevEvents g_watch = nullptr;

DWORD WINAPI Watch(void*) {
  g_watch();
  return 0;
}

}  // namespace

int main() {
  const HMODULE library = LoadLibraryExW(L"Ombrel.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library) return 2;
  g_watch = reinterpret_cast<WatchDevEvents>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "PellWatchDevEvents")));
  if (!g_watch || g_watch() != 0) return 3;
  for (int i = 0; i < 64; ++i) {
    if (HANDLE thread = CreateThread(nullptr, 0, &Watch, nullptr, 0, nullptr)) CloseHandle(thread);
  }
  std::exit(0);
}
