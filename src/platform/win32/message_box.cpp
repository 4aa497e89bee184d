#include "platform/message_box.h"

#include <mutex>
#include <string>
#include <utility>

namespace {

// What a message box's text is in its dialog.
constexpr int kMessageBoxText = 0xFFFF;

std::mutex g_sinkLock;
MessageBoxSink g_sink;

MessageBoxSink CurrentSink() {
  std::lock_guard lock(g_sinkLock);
  return g_sink;
}

OleString TextOf(HWND window) {
  OleString text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

bool IsMessageBox(HWND window) {
  OLECHAR name[16];
  return GetClassNameW(window, name, 16) && OleStringView(name) == L"#32770" &&
         GetDlgItem(window, kMessageBoxText);
}

LRESULT CALLBACK WatchBoxes(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    const auto box = reinterpret_cast<HWND>(wParam);
    if (MessageBoxSink sink = CurrentSink(); sink && IsMessageBox(box)) {
      // The box's style is not told by its window; its text and caption are.
      sink(TextOf(GetDlgItem(box, kMessageBoxText)), TextOf(box), MB_OK);
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The calling thread's hook; the system removes it as the thread ends. Plain
// data: a thread_local with a destructor would have the C++ runtime delete a
// thread key in the module's destructors at process end, which can wait for
// ever on a lock held by a thread the exit ended.
thread_local HHOOK t_hook = nullptr;

}  // namespace

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink) {
  WatchThreadMessageBoxes(true);
  std::lock_guard lock(g_sinkLock);
  return std::exchange(g_sink, std::move(sink));
}

void WatchThreadMessageBoxes(bool watch) {
  if (watch && !t_hook) {
    t_hook = SetWindowsHookExW(WH_CBT, &WatchBoxes, nullptr, GetCurrentThreadId());
  } else if (!watch && t_hook) {
    UnhookWindowsHookEx(std::exchange(t_hook, nullptr));
  }
}
