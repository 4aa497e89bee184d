// The control's property page: dialog 200 with one line of text. It has no
// properties to exchange; a container shows it through the Properties verb.
#pragma once

#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/property_page.h"

namespace varkel {

constexpr UINT IDD_PROPPAGE_VARKEL = 200;

#if !defined(_WIN32)
// Dialog 200 (on Windows, the module's resource).
const DialogTemplate& PropPageDialog();
#endif

class CVarkelPropPage final : public ComObject<IPropertyPage> {
 public:
  // The class factory's creation.
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object);

  HRESULT STDMETHODCALLTYPE Activate(HWND parent, const RECT* bounds, BOOL modal) override;
  HRESULT STDMETHODCALLTYPE Deactivate() override;
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override;
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override;
#if defined(_WIN32)
  // The rest of the page contract a real property frame drives; the page has
  // nothing to apply (win32/prop_page_frame.cpp).
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override;
  HRESULT STDMETHODCALLTYPE Show(UINT command) override;
  HRESULT STDMETHODCALLTYPE Move(LPCRECT bounds) override;
  HRESULT STDMETHODCALLTYPE IsPageDirty() override;
  HRESULT STDMETHODCALLTYPE Apply() override;
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR helpFolder) override;
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* msg) override;
#endif

 private:
  CVarkelPropPage();
  ~CVarkelPropPage() override;

  ComPtr<IUnknown> object_;
#if defined(_WIN32)
  ComPtr<IPropertyPageSite> site_;
  HWND dialog_ = nullptr;
#endif
};

// The pages object lists (ISpecifyPropertyPages); the caller frees
// pages->pElems with CoTaskMemFree.
HRESULT PropertyPagesOf(IUnknown* object, CAUUID* pages);

// The framework's Properties verb: a modal frame over parent with the
// object's pages, each created from this module's own class factories.
HRESULT ShowPropertyPages(IUnknown* object, HWND parent = nullptr);

}  // namespace varkel
