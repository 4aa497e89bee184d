#include "platform/apartment.h"

#include <new>
#include <utility>

#include "platform/library.h"

namespace {

constexpr wchar_t kClassName[] = L"VarkelMessageWindow";

struct WindowState {
  MessageHandler* handler;
  DiscardMessage discard;
};

// The state of the window being created on this thread, until its first
// message adopts it; from then on WM_NCDESTROY frees it.
thread_local WindowState* t_unadopted = nullptr;

// What was posted but never delivered is freed before the window goes, so
// the sender's payload does not leak with the queue.
void DiscardQueued(HWND window, const WindowState& state) {
  MSG msg;
  while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE | PM_NOYIELD)) {
    if (state.discard && msg.message != WM_QUIT) state.discard(msg.message, msg.wParam, msg.lParam);
  }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    t_unadopted = nullptr;
  }
  auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!state) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    DiscardQueued(window, *state);
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    delete state;
    return 0;
  }
  // Messages of our own range go to the handler; the system's to the default.
  if (message >= WM_USER) return state->handler->HandleMessage(message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

bool ClassRegistered(HINSTANCE module) {
  WNDCLASSEXW known{};
  known.cbSize = sizeof known;
  if (GetClassInfoExW(module, kClassName, &known)) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &WindowProc;
  wc.hInstance = module;
  wc.lpszClassName = kClassName;
  // Two threads may race here; the loser finds the class there.
  return RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

HWND CreateMessageWindow(MessageHandler* handler, DiscardMessage discard) {
  if (!handler) return nullptr;
  HINSTANCE module = ModuleHandleOf(reinterpret_cast<const void*>(&WindowProc));
  if (!ClassRegistered(module)) return nullptr;
  auto* state = new (std::nothrow) WindowState{handler, discard};
  if (!state) return nullptr;
  t_unadopted = state;
  HWND window =
      CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, state);
  delete std::exchange(t_unadopted, nullptr);
  return window;
}
