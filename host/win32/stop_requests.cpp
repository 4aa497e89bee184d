// The Windows host's stop requests: a hidden top-level window (the session's
// end is sent to top-level windows only) with the notification-area icon,
// and a named event per port. Both on one thread of their own, which waits
// on the event beside its window's messages.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "host/stop_requests.h"

namespace varkel::host {

namespace {

constexpr UINT kIconMessage = WM_APP + 1;
constexpr UINT kQuitCommand = 1;
constexpr wchar_t kWindowClass[] = L"VarkelHostWindow";

// In the session's namespace: the user's own logon session only.
std::wstring EventName(uint16_t port) {
  return L"Local\\VarkelHostStop-" + std::to_wstring(port);
}

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

class WindowsStopRequests : public StopRequests {
 public:
  WindowsStopRequests(HANDLE event, std::wstring state, std::function<void(const char*)> onStop)
      : event_(event), state_(std::move(state)), onStop_(std::move(onStop)) {
    stopped_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this] { Run(); });
  }

  ~WindowsStopRequests() override {
    Stopped();
    done_ = true;
    SetEvent(event_);  // wakes the thread, which then ends
    thread_.join();
    CloseHandle(stopped_);
    CloseHandle(event_);
  }

  void Stopped() override { SetEvent(stopped_); }

 private:
  void Ask(const char* why) {
    if (!asked_.exchange(true)) onStop_(why);
  }

  void Run() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &WindowsStopRequests::Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);
    // Top-level and never shown: WM_ENDSESSION reaches it, the user sees
    // only the icon.
    window_ = CreateWindowExW(0, kWindowClass, L"varkel-host", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                              nullptr, windowClass.hInstance, this);
    if (!window_) {
      // Only without a desktop (a service's session, Wine without a display).
      std::fprintf(stderr, "varkel-host: no window (error %lu): only --stop stops it\n",
                   GetLastError());
    }
    AddIcon();
    for (;;) {
      const DWORD woke = MsgWaitForMultipleObjectsEx(1, &event_, INFINITE, QS_ALLINPUT, 0);
      if (done_) break;
      if (woke == WAIT_OBJECT_0) {
        Ask("stop requested");
        ResetEvent(event_);
        continue;
      }
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    RemoveIcon();
    if (window_) DestroyWindow(window_);
  }

  void AddIcon() {
    icon_.cbSize = sizeof icon_;
    icon_.hWnd = window_;
    icon_.uID = 1;
    icon_.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    icon_.uCallbackMessage = kIconMessage;
    icon_.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    lstrcpynW(icon_.szTip, (L"Varkel: " + state_).c_str(), ARRAYSIZE(icon_.szTip));
    iconShown_ = window_ && Shell_NotifyIconW(NIM_ADD, &icon_);
  }

  void RemoveIcon() {
    if (iconShown_) Shell_NotifyIconW(NIM_DELETE, &icon_);
    iconShown_ = false;
  }

  void Menu() {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, (L"Varkel: " + state_).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kQuitCommand, L"Quit");
    POINT at{};
    GetCursorPos(&at);
    SetForegroundWindow(window_);
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr));
    DestroyMenu(menu);
    if (chosen == kQuitCommand) Ask("Quit chosen");
  }

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
    }
    auto* self = reinterpret_cast<WindowsStopRequests*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
      case WM_CLOSE:
        self->Ask("window closed");
        return 0;
      case WM_QUERYENDSESSION:
        return TRUE;
      case WM_ENDSESSION:
        // The process ends once this returns: the pages get their close first.
        if (wParam) {
          self->Ask("the session ends");
          WaitForSingleObject(self->stopped_, 5000);
        }
        return 0;
      case kIconMessage:
        if (LOWORD(lParam) == WM_RBUTTONUP || LOWORD(lParam) == WM_CONTEXTMENU) self->Menu();
        return 0;
      default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
  }

  HANDLE event_;
  HANDLE stopped_ = nullptr;
  std::wstring state_;
  std::function<void(const char*)> onStop_;
  std::atomic<bool> asked_{false};
  std::atomic<bool> done_{false};
  HWND window_ = nullptr;
  NOTIFYICONDATAW icon_{};
  bool iconShown_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<StopRequests> StopRequests::Watch(uint16_t port, const std::string& state,
                                                  std::function<void(const char*)> onStop) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, EventName(port).c_str());
  if (!event) return nullptr;
  return std::make_unique<WindowsStopRequests>(event, Wide(state), std::move(onStop));
}

bool RequestStop(uint16_t port, std::string* error) {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, EventName(port).c_str());
  if (!event) {
    *error = "no varkel-host of this session listens on port " + std::to_string(port);
    return false;
  }
  const bool set = SetEvent(event);
  CloseHandle(event);
  if (!set) *error = "cannot send the stop request (error " + std::to_string(GetLastError()) + ")";
  return set;
}

}  // namespace varkel::host
