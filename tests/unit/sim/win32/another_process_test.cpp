// Another process's change reaches the waiters: varkel.exe, from the
// product's folder above the test's, inserts and removes the token.
#include <windows.h>

#include "wait_fixture.h"

namespace varkel::sim {
namespace {

std::filesystem::path ProductFolder() {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
  return std::filesystem::path(self).parent_path().parent_path();
}

// The exit status; the state folder goes by the environment.
DWORD RunVarkel(const std::wstring& arguments) {
  std::wstring command = L"\"" + (ProductFolder() / "varkel.exe").wstring() + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start varkel.exe: " << GetLastError();
    return ~0u;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = ~0u;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return status;
}

TEST_F(WaitTest, InsertionAndRemovalByAnotherProcessWakeTheWaiter) {
  Waiter& waiter = AddWaiter();
  Sync();
  ASSERT_EQ(RunVarkel(L"token insert \"" + image_.wstring() + L"\""), 0u);
  ExpectEvent(waiter, kReader, pell::kEventInsert);
  ASSERT_EQ(RunVarkel(L"token remove"), 0u);
  ExpectEvent(waiter, kReader, pell::kEventRemove);
}

}  // namespace
}  // namespace varkel::sim
