// Waits on Windows: the simulated library is the one the test's folder
// holds, and waits leave no handle or thread behind.
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include "wait_fixture.h"

namespace varkel::sim {
namespace {

std::filesystem::path PathOf(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(module, path.data(), MAX_PATH));
  return path;
}

TEST_F(WaitTest, TheBareNameFindsTheLibraryBesideTheProgram) {
  const HMODULE loaded = GetModuleHandleW(L"Ombrel.dll");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(PathOf(loaded).parent_path(), PathOf(nullptr).parent_path());
}

size_t ThreadsOfThisProcess() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  size_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

size_t HandlesOfThisProcess() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
}

TEST_F(WaitTest, WaitsLeaveNoHandleOrThreadBehind) {
  WaitRound();  // the process's one watch exists from here on
  const size_t handles = HandlesOfThisProcess();
  const size_t threads = ThreadsOfThisProcess();
  for (int i = 0; i < 3; ++i) WaitRound();
  EXPECT_EQ(HandlesOfThisProcess(), handles);
  EXPECT_EQ(ThreadsOfThisProcess(), threads);
}

}  // namespace
}  // namespace varkel::sim
