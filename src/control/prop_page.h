// The control's property page: dialog 200 with one line of text. It has no
// properties to exchange; a container shows it through the Properties verb.
#pragma once

#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/property_page.h"

namespace varkel {

constexpr UINT IDD_PROPPAGE_VARKEL = 200;

// Dialog 200.
const DialogTemplate& PropPageDialog();

class CVarkelPropPage final : public ComObject<IPropertyPage> {
 public:
  // The class factory's creation.
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;

  HRESULT STDMETHODCALLTYPE Activate(HWND parent, const RECT* bounds, BOOL modal) override;
  HRESULT STDMETHODCALLTYPE Deactivate() override;
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override;
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override;

 private:
  CVarkelPropPage();
  ~CVarkelPropPage() override;

  ComPtr<IUnknown> object_;
};

// The framework's Properties verb: a modal frame with the object's pages,
// each created from this module's own class factories.
HRESULT ShowPropertyPages(IUnknown* object);

}  // namespace varkel
