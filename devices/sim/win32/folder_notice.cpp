#include "folder_notice.h"
#include "thread_look.h"

#include <windows.h>

#include <atomic>

namespace varkel::sim {

namespace {

// Set when the process ends with this library loaded: its other threads are
// gone, and a read they issued may never be told it was cancelled.
std::atomic<bool> g_processEnding{false};

// Names and writes: a slot is replaced by a rename, or written in place.
constexpr DWORD kWatched = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;

}  // namespace

struct FolderNotice::Watched {
  Watched() = default;
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;
  ~Watched() {
    if (pending && !g_processEnding) {
      CancelIoEx(folder, &io);
      DWORD ignored = 0;
      GetOverlappedResult(folder, &io, &ignored, TRUE);
    }
    for (HANDLE handle : {folder, done, replaced}) {
      if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
  }

  bool Issue() {
    ResetEvent(done);
    pending = ReadDirectoryChangesW(folder, buffer, sizeof buffer, FALSE, kWatched, nullptr, &io,
                                    nullptr) != FALSE;
    return pending;
  }

  HANDLE folder = INVALID_HANDLE_VALUE;
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Set when another folder is watched in its place.
  HANDLE replaced = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED io{};
  bool pending = false;
  alignas(DWORD) BYTE buffer[16 * 1024];
};

bool FolderNotice::Watch(const std::filesystem::path& folder) {
  auto watched = std::make_shared<Watched>();
  watched->folder = CreateFileW(
      folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (watched->folder == INVALID_HANDLE_VALUE || !watched->done || !watched->replaced) return false;
  watched->io.hEvent = watched->done;
  if (!watched->Issue()) return false;
  if (current_) SetEvent(current_->replaced);
  current_ = std::move(watched);
  return true;
}

bool FolderNotice::Read(const Ticket& ticket, bool* changed, bool* lost) {
  Watched& watched = *ticket;
  if (!watched.pending) {
    *lost = true;
    return true;
  }
  const HANDLE either[] = {watched.done, watched.replaced};
  DWORD woken = WaitForMultipleObjects(2, either, FALSE, INFINITE);
  // What came at once after the first batch is taken with it.
  for (; woken == WAIT_OBJECT_0; woken = WaitForSingleObject(watched.done, 0)) {
    DWORD got = 0;
    watched.pending = false;
    if (!GetOverlappedResult(watched.folder, &watched.io, &got, FALSE)) {
      if (GetLastError() != ERROR_NOTIFY_ENUM_DIR) {
        *lost = true;
        return true;
      }
      *changed = true;  // more than the buffer held
    } else if (got == 0) {
      *changed = true;
    }
    for (DWORD at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(watched.buffer + at);
      // Names starting with '.' are the temp files of a slot being replaced.
      if (entry->FileNameLength > 0 && entry->FileName[0] != L'.') *changed = true;
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
    if (!watched.Issue()) {
      *lost = true;
      return true;
    }
  }
  if (woken == WAIT_OBJECT_0 + 1) {
    *changed = true;  // its waiters look at the folder watched now
    return true;
  }
  return woken == WAIT_TIMEOUT;
}

}  // namespace varkel::sim

// Runs before the C++ runtime's destructors of the library.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) varkel::sim::g_processEnding = true;
  // At process end the system reclaims what is left; this thread's look is
  // freed otherwise.
  if (reason == DLL_THREAD_DETACH || (reason == DLL_PROCESS_DETACH && reserved == nullptr)) {
    varkel::sim::ForgetThreadLook();
  }
  return TRUE;
}
