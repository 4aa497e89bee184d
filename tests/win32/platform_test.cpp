// The Win32 half of the platform on the real system: message-only windows,
// threads that hold their module, and the loader's altered search.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/apartment.h"
#include "platform/library.h"
#include "platform/thread.h"

namespace {

// Both recorders filter on this number, so other messages that reach the window do not disturb the
// lists.
constexpr UINT kTestMessage = WM_USER + 7;

struct Recorder : MessageHandler {
  std::vector<WPARAM> received;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM) override {
    if (message == kTestMessage) received.push_back(wParam);
    return 0;
  }
};

// The discard callback is a plain function with no object to write to, so its record is global and
// has to be cleared before use.
std::vector<WPARAM> g_discarded;
void RecordDiscard(UINT message, WPARAM wParam, LPARAM) {
  if (message == kTestMessage) g_discarded.push_back(wParam);
}

// Keeps the trailing backslash so that a relative path can be appended: C:\t\a.exe gives C:\t\.
std::wstring ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

TEST(MessageWindow, ReceivesWhatAnotherThreadPosts) {
  Recorder recorder;
  // Posted messages go to the queue of the thread that created the window, so this same thread has
  // to pump them below.
  HWND window = CreateMessageWindow(&recorder);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(GetParent(window), nullptr);  // message-only: no desktop parent
  std::thread poster([window] {
    for (WPARAM i = 1; i <= 3; ++i) EXPECT_TRUE(PostMessageW(window, kTestMessage, i, 0));
    EXPECT_TRUE(PostMessageW(window, WM_USER + 99, 0, 0));
  });
  // The loop below stops at the first empty queue, so all the posts must be in before it starts.
  poster.join();
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(recorder.received, (std::vector<WPARAM>{1, 2, 3}));
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(CreateMessageWindow(nullptr), nullptr);
}

TEST(MessageWindow, DestroyingItDiscardsWhatIsQueuedAndLaterPostsFail) {
  Recorder recorder;
  g_discarded.clear();
  HWND window = CreateMessageWindow(&recorder, &RecordDiscard);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessageW(window, kTestMessage, 11, 0));
  ASSERT_TRUE(PostMessageW(window, kTestMessage, 12, 0));
  // Nothing was pumped since the two posts, so 11 and 12 are still queued. They must go to the
  // discard callback in order, not to the handler.
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(g_discarded, (std::vector<WPARAM>{11, 12}));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(PostMessageW(window, kTestMessage, 13, 0));
  // Pumping now shows that no message was left behind for the recorder.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_TRUE(recorder.received.empty());
}

TEST(Library, AlteredSearchFindsDependenciesInTheLibrarysFolder) {
  const std::wstring vendor = ExeFolder() + L"sibling-libraries\\varkel-sibling-vendor.dll";
  // Without the flag the loader looks beside the program, where they are not.
  EXPECT_EQ(LoadLibraryExW(vendor.c_str(), nullptr, 0), nullptr);
  // With this flag and an absolute path, the loader searches the library's own folder for its
  // dependencies in place of the program's folder.
  HMODULE module = LoadLibraryExW(vendor.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr) << GetLastError();
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "VarkelVendorAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 41);
  EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(Library, TellsTheModuleOfAnAddress) {
  // A function of this program is an address inside the test executable.
  const std::string path = ModulePathOf(reinterpret_cast<const void*>(&ExeFolder));
  EXPECT_NE(path.find("platform_test.exe"), std::string::npos) << path;
  // Static storage lies in the program's image, so it has a module even though it is data. A local
  // on the stack would have none.
  static const int notCode = 0;
  // Windows never maps the lowest addresses, so 0x10 belongs to no module.
  EXPECT_EQ(ModulePathOf(reinterpret_cast<const void*>(0x10)), "");
  EXPECT_NE(LoadLibraryOfAddress(&notCode), nullptr);  // our own image
  EXPECT_EQ(LoadLibraryOfAddress(reinterpret_cast<const void*>(0x10)), nullptr);
}

// Returns 7 only if the first request is accepted and a second one on the same thread is refused.
// The other outcomes give 1.
DWORD HoldAndRelease(void* module) {
  return FreeLibraryWhenThreadEnds(static_cast<HMODULE>(module)) &&
                 !FreeLibraryWhenThreadEnds(static_cast<HMODULE>(module))
             ? 7
             : 1;
}

TEST(Thread, ReleasesItsModuleOnlyAfterItEnded) {
  const std::wstring leaf = ExeFolder() + L"sibling-libraries\\varkel-sibling-leaf.dll";
  // This takes the one reference that the thread will give back, which is why the test never calls
  // FreeLibrary itself.
  HMODULE module = LoadLibraryW(leaf.c_str());
  ASSERT_NE(module, nullptr);
  HANDLE thread = CreateThread(&HoldAndRelease, module);
  ASSERT_NE(thread, nullptr);
  // The wait must come before the module check, because the thread runs code that still counts on
  // its reference until it ends.
  ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);  // its result survives the release
  EXPECT_TRUE(CloseHandle(thread));
  // A null handle shows that the last reference is gone and the library is unloaded.
  EXPECT_EQ(GetModuleHandleW(leaf.c_str()), nullptr);

  EXPECT_FALSE(FreeLibraryWhenThreadEnds(GetModuleHandleW(nullptr)));  // not our thread
  EXPECT_EQ(CreateThread(static_cast<ThreadStart>(nullptr), nullptr), nullptr);
}

}  // namespace
