// The property frame of our platform: the page's dialog goes to the
// platform's sink, described by the template data below.
#include <algorithm>

#include "control/class_factory.h"
#include "control/module.h"
#include "control/prop_page.h"

namespace varkel {

namespace {

constexpr DialogItem kPropPageItems[] = {
    {SS_LEFT | WS_VISIBLE | WS_GROUP, 7, 25, 229, 16, IDC_STATIC, OLESTR("STATIC"),
     OLESTR("TODO: Place controls to manipulate properties of Varkel Control on this dialog.")},
};

constexpr DialogTemplate kPropPageDialog = {
    DS_SETFONT | WS_CHILD, 250, 62, OLESTR(""), OLESTR("MS Shell Dlg"), 8, kPropPageItems,
};

// The page's caption is empty, as its dialog's title is.
constexpr OLECHAR kCaption[] = OLESTR("");

}  // namespace

const DialogTemplate& PropPageDialog() {
  return kPropPageDialog;
}

HRESULT STDMETHODCALLTYPE CVarkelPropPage::Activate(HWND, const RECT*, BOOL) {
  ModuleStateScope state;
  ShowPropertyPageDialog(kCaption, kPropPageDialog);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelPropPage::Deactivate() {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelPropPage::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  auto* title = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof kCaption));
  if (!title) return E_OUTOFMEMORY;
  std::copy(std::begin(kCaption), std::end(kCaption), title);
  *info = {sizeof(PROPPAGEINFO), title, {kPropPageDialog.cx, kPropPageDialog.cy}};
  return S_OK;
}

HRESULT ShowPropertyPages(IUnknown* object, HWND) {
  CAUUID pages{};
  HRESULT hr = PropertyPagesOf(object, &pages);
  if (FAILED(hr)) return hr;
  for (ULONG i = 0; i < pages.cElems && SUCCEEDED(hr); ++i) {
    ClassFactory* factory = ClassFactory::Find(pages.pElems[i]);
    ComPtr<IPropertyPage> page;
    hr = factory ? factory->CreateInstance(nullptr, IID_IPropertyPage, page.PutVoid())
                 : CLASS_E_CLASSNOTAVAILABLE;
    if (FAILED(hr)) break;
    IUnknown* objects[] = {object};
    hr = page->SetObjects(1, objects);
    if (SUCCEEDED(hr)) hr = page->Activate(nullptr, nullptr, TRUE);
    if (SUCCEEDED(hr)) hr = page->Deactivate();
    page->SetObjects(0, nullptr);
  }
  CoTaskMemFree(pages.pElems);
  return hr;
}

}  // namespace varkel
