// Property pages: the page interface a property frame drives, dialog
// templates as data, and where a shown page's dialog goes. On Windows the
// real page contract and property frame (ocidl.h, olectl.h). Here pages go
// to a sink: stderr by default; a host records them. Showing never blocks.
#pragma once

#include "platform/com.h"
#include "platform/com_object.h"

#ifdef _WIN32
// After com.h, whose types it uses.
#include <olectl.h>
#else
#include <functional>
#include <span>

#include "platform/canvas.h"

using HWND = struct WindowObject*;

constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD SS_LEFT = 0x0;
constexpr int IDC_STATIC = -1;

struct DialogItem {
  DWORD style;
  short x, y, cx, cy;  // dialog units
  int id;
  LPCOLESTR className;
  LPCOLESTR text;
};

struct DialogTemplate {
  DWORD style;
  short cx, cy;  // dialog units
  LPCOLESTR title;
  LPCOLESTR font;  // with DS_SETFONT
  WORD pointSize;
  std::span<const DialogItem> items;
};

struct SIZE {
  LONG cx;
  LONG cy;
};

struct PROPPAGEINFO {
  ULONG cb;
  LPOLESTR pszTitle;  // CoTaskMemAlloc'd; the caller frees it
  SIZE size;          // the dialog's, in dialog units on this platform
};

// The part of the page contract that our property frame uses.
struct IPropertyPage : IUnknown {
  // Shows the page's dialog; it stays shown until Deactivate.
  virtual HRESULT Activate(HWND parent, const RECT* bounds, BOOL modal) = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
  // The objects whose properties the page shows; 0 and null release them.
  virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;

 protected:
  ~IPropertyPage() = default;
};

using PropertyPageSink = std::function<void(LPCOLESTR caption, const DialogTemplate& dialog)>;

// Returns the sink that was set before; an empty sink restores stderr.
PropertyPageSink SetPropertyPageSink(PropertyPageSink sink);
// Hands a page's dialog to the sink.
void ShowPropertyPageDialog(LPCOLESTR caption, const DialogTemplate& dialog);
#endif

template <>
inline bool IsIdOf<IPropertyPage>(REFIID riid) {
  return riid == IID_IPropertyPage;
}
