// A process that exits while threads that used the simulated library are
// ending exits, with its status, every time (exit_helper.cpp): the
// library's destructors at process end wait for nothing those threads held.
#include <windows.h>

#include <string>

#include "sim_fixture.h"

namespace varkel::sim {
namespace {

std::wstring HelperPath() {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
  return (std::filesystem::path(self).parent_path() / "sim_exit_helper.exe").wstring();
}

class ExitTest : public StateFolderTest {};

TEST_F(ExitTest, AProcessEndingWhileItsThreadsEndExitsEveryTime) {
  // A hung exit is a failure, not a wait for ever.
  constexpr DWORD kBound = 60000;
  for (int round = 0; round < 40; ++round) {
    std::wstring command = L"\"" + HelperPath() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &process))
        << GetLastError();
    const DWORD waited = WaitForSingleObject(process.hProcess, kBound);
    DWORD status = ~0u;
    GetExitCodeProcess(process.hProcess, &status);
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "round " << round << ": the exit hung";
    ASSERT_EQ(status, 0u) << "round " << round;
  }
}

}  // namespace
}  // namespace varkel::sim
