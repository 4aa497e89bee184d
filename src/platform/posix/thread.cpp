#include "platform/thread.h"

#include <chrono>
#include <exception>
#include <memory>
#include <thread>

// The handle only names the thread: the thread runs detached, and closing
// the handle neither waits for it nor stops it.
struct ThreadObject {};

HANDLE CreateThread(ThreadStart start, void* parameter) {
  if (!start) return nullptr;
  try {
    auto handle = std::make_unique<ThreadObject>();
    std::thread([start, parameter] { start(parameter); }).detach();
    return handle.release();
  } catch (const std::exception&) {  // no thread or no memory for one
    return nullptr;
  }
}

BOOL CloseHandle(HANDLE handle) {
  if (!handle) return FALSE;
  delete handle;
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}
