// The property page on the real property frame: dialog 200 from the
// module's resources, made a child of the frame's page area.
#include "control/module.h"
#include "control/prop_page.h"
#include "control/resources.h"
#include "platform/library.h"
#include "platform/string_resources.h"

namespace varkel {

namespace {

// The page has no controls that react: the dialog's own defaults serve.
INT_PTR CALLBACK PageProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG;
}

// Dialog 200's size in pixels, from its dialog units and its font's
// average character, as the dialog manager converts them.
SIZE DialogSize() {
  HDC dc = GetDC(nullptr);
  HFONT font = CreateFontW(-MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0,
                           0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"MS Shell Dlg");
  HGDIOBJ previous = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  constexpr wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE extent{};
  GetTextExtentPoint32W(dc, kAlphabet, 52, &extent);
  SelectObject(dc, previous);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  const LONG baseX = (extent.cx / 26 + 1) / 2;
  const LONG baseY = metrics.tmHeight;
  return {MulDiv(250, baseX, 4), MulDiv(62, baseY, 8)};
}

}  // namespace

HRESULT STDMETHODCALLTYPE CVarkelPropPage::SetPageSite(IPropertyPageSite* site) {
  site_ = ComPtr<IPropertyPageSite>::Share(site);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelPropPage::Activate(HWND parent, LPCRECT bounds, BOOL) {
  ModuleStateScope state;
  if (dialog_) return E_UNEXPECTED;
  dialog_ = CreateDialogParamW(ModuleHandleOf(reinterpret_cast<const void*>(&PageProc)),
                               MAKEINTRESOURCEW(IDD_PROPPAGE_VARKEL), parent, &PageProc, 0);
  if (!dialog_) return E_FAIL;
  if (bounds) Move(bounds);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelPropPage::Deactivate() {
  if (dialog_) DestroyWindow(std::exchange(dialog_, nullptr));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelPropPage::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  // The page's caption is empty, as its dialog's title is.
  auto* title = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(OLECHAR)));
  if (!title) return E_OUTOFMEMORY;
  title[0] = 0;
  *info = {sizeof(PROPPAGEINFO), title, DialogSize(), nullptr, nullptr, 0};
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelPropPage::Show(UINT command) {
  if (!dialog_) return E_UNEXPECTED;
  ShowWindow(dialog_, static_cast<int>(command));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelPropPage::Move(LPCRECT bounds) {
  if (!bounds) return E_POINTER;
  if (!dialog_) return E_UNEXPECTED;
  MoveWindow(dialog_, bounds->left, bounds->top, bounds->right - bounds->left,
             bounds->bottom - bounds->top, TRUE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelPropPage::IsPageDirty() {
  return S_FALSE;
}

HRESULT STDMETHODCALLTYPE CVarkelPropPage::Apply() {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelPropPage::Help(LPCOLESTR) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CVarkelPropPage::TranslateAccelerator(MSG*) {
  return S_FALSE;
}

// The frame creates each page through its registered class, titled with the
// control's user type name; it returns once the user closes it.
HRESULT ShowPropertyPages(IUnknown* object, HWND parent) {
  CAUUID pages{};
  HRESULT hr = PropertyPagesOf(object, &pages);
  if (FAILED(hr)) return hr;
  OLECHAR caption[256] = {};
  LoadStringW(IDS_VARKEL, caption, 256);
  hr = OleCreatePropertyFrame(parent, 0, 0, caption, 1, &object, pages.cElems, pages.pElems,
                              LOCALE_USER_DEFAULT, 0, nullptr);
  CoTaskMemFree(pages.pElems);
  return hr;
}

}  // namespace varkel
