// Token images and the state folder on Windows: what stands in a file's
// place is refused, a reader of the image fails a change only whole, and
// the folder's lock holds across processes.
#include <windows.h>

#include <fstream>

#include "support/open_to_others.h"
#include "token/state_folder.h"
#include "token_fixture.h"

namespace varkel::token {
namespace {

class Win32FileTest : public TokenFolder {};

std::filesystem::path BesideTheTest(const std::wstring& name) {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
  return std::filesystem::path(self).parent_path() / name;
}

// Wine shows a link as the file it names, so only the device is refused
// here; the folder case is shared.
TEST_F(Win32FileTest, OpenRefusesADevice) {
  std::string error;
  EXPECT_FALSE(SimCard::Open("NUL", &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// A reader's open bars the replacement of the image (even one that shares
// deletion); the writer waits a moment for it, then gives up whole.
TEST_F(Win32FileTest, AReaderHoldingTheImageOnlyFailsTheChangeWhole) {
  Insert(ExampleImage());
  const std::string change = "80 5E 01 F2 0D 815200363155 FF 111111111111";
  {
    uint64_t size = 0;
    std::string error;
    const os::File reader = os::OpenToRead(imagePath_, &size, &error);
    ASSERT_TRUE(reader.Valid()) << error;
    EXPECT_EQ(Send(change), "6581");
    EXPECT_EQ(Stored(), ExampleImage());
  }
  EXPECT_EQ(Send(change), "9000");
  EXPECT_EQ(ToHex(Stored().pins.at(0xF2).code), "111111111111");
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    EXPECT_EQ(entry.path(), imagePath_) << "a temp file was left behind";
  }
}

TEST_F(Win32FileTest, ATempFileAWriterStillHoldsIsLeftAlone) {
  Insert(ExampleImage());
  const std::filesystem::path stale = folder_ / ".token.json.Ab3xZ9";
  const std::filesystem::path live = folder_ / ".token.json.Live00";
  const std::filesystem::path other = folder_ / ".other.json.Ab3xZ9";
  for (const auto& path : {stale, live, other}) std::ofstream(path) << "815200363155";
  // Held as a writer holds its temp file.
  const os::File held(reinterpret_cast<intptr_t>(CreateFileW(live.c_str(), GENERIC_WRITE,
                                                             FILE_SHARE_READ | FILE_SHARE_DELETE,
                                                             nullptr, OPEN_EXISTING, 0, nullptr)));
  ASSERT_TRUE(held.Valid()) << GetLastError();

  EXPECT_EQ(Send("00 20 00 F2 06 000000000000"), "63C2");
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(Win32FileTest, AStateFolderOthersMayWriteIsRefused) {
  const std::filesystem::path open = folder_ / "open";
  ASSERT_TRUE(std::filesystem::create_directory(open));
  ASSERT_TRUE(test::OpenToOthers(open));

  std::string error;
  EXPECT_FALSE(PrepareStateFolder(open, &error));
  EXPECT_NE(error.find("writable by nobody else"), std::string::npos) << error;
  EXPECT_TRUE(PrepareStateFolder(folder_ / "private", &error)) << error;
}

TEST_F(Win32FileTest, ReaderNamesAreFileNamesOfTheSystem) {
  for (const char* name : {"Reader 0", "Ombrel Key (1)", "console", "COM10"}) {
    EXPECT_TRUE(IsReaderName(name)) << name;
  }
  for (const char* name : {"a:b", "a\\b", "a*", "a?", "a\"", "a<", "a>", "a|", "NUL", "com1",
                           "Lpt9.txt", "aux ", "reader."}) {
    EXPECT_FALSE(IsReaderName(name)) << name;
  }
}

// The slot keeps the image's path as UTF-8, whatever the code page.
TEST_F(Win32FileTest, AnImageUnderANameOutsideTheCodePageIsFoundAgain) {
  const std::filesystem::path folder = folder_ / L"\u5f20\u4e09 Zo\u00eb \u263a";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::filesystem::path image = folder / "token.json";
  std::string error;
  ASSERT_TRUE(SaveTokenImage(image, ExampleImage(), &error)) << error;
  const std::filesystem::path state = folder_ / "state";
  ASSERT_TRUE(InsertToken(state, "Reader", image, &error)) << error;

  const auto slot = ReadSlot(state, "Reader");
  ASSERT_TRUE(slot && slot->image);
  EXPECT_EQ(slot->image->wstring(), image.wstring());
  EXPECT_TRUE(SimCard::Open(*slot->image, &error)) << error;
}

// Another process holds the lock until told to let go; meanwhile nobody
// here gets it.
TEST_F(Win32FileTest, TheStateLockHoldsAcrossProcesses) {
  std::string error;
  ASSERT_TRUE(PrepareStateFolder(folder_, &error)) << error;
  const std::wstring tag = std::to_wstring(GetCurrentProcessId());
  const std::wstring readyName = L"varkel-lock-ready-" + tag;
  const std::wstring releaseName = L"varkel-lock-release-" + tag;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str());
  ASSERT_TRUE(ready && release);

  std::wstring command = L"\"" + BesideTheTest(L"token_lock_holder.exe").wstring() + L"\" \"" +
                         folder_.wstring() + L"\" " + readyName + L" " + releaseName;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process))
      << GetLastError();
  HANDLE readyOrGone[] = {ready, process.hProcess};
  ASSERT_EQ(WaitForMultipleObjects(2, readyOrGone, FALSE, INFINITE), WAIT_OBJECT_0)
      << "the holder ended without the lock";

  const os::File lock(reinterpret_cast<intptr_t>(CreateFileW(
      (folder_ / "lock").c_str(), GENERIC_READ | GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr)));
  ASSERT_TRUE(lock.Valid());
  OVERLAPPED whole{};
  const HANDLE handle = reinterpret_cast<HANDLE>(lock.Native());
  EXPECT_FALSE(LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                          MAXDWORD, &whole));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));

  SetEvent(release);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  EXPECT_EQ(status, 0u);
  for (HANDLE h : {process.hProcess, process.hThread, ready, release}) CloseHandle(h);
  EXPECT_TRUE(LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                         MAXDWORD, &whole))
      << "the lock outlived its holder";
}

}  // namespace
}  // namespace varkel::token
