#include "control/prop_page.h"

#include <new>

#include "control/module.h"

namespace varkel {

HRESULT CVarkelPropPage::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* page = new (std::nothrow) CVarkelPropPage();
  if (!page) return E_OUTOFMEMORY;
  const HRESULT hr = page->QueryInterface(riid, object);
  page->Release();
  return hr;
}

CVarkelPropPage::CVarkelPropPage() {
  ++g_objectCount;
}
CVarkelPropPage::~CVarkelPropPage() {
  --g_objectCount;
}

HRESULT STDMETHODCALLTYPE CVarkelPropPage::SetObjects(ULONG count, IUnknown** objects) {
  if (count > 0 && !objects) return E_POINTER;
  // Only the first object is kept, and a count of 0 lets go of the one held before.
  object_ = count > 0 ? ComPtr<IUnknown>::Share(objects[0]) : nullptr;
  return S_OK;
}

HRESULT PropertyPagesOf(IUnknown* object, CAUUID* pages) {
  *pages = {};
  if (!object) return E_POINTER;
  ComPtr<ISpecifyPropertyPages> specify;
  const HRESULT hr = object->QueryInterface(IID_ISpecifyPropertyPages, specify.PutVoid());
  return FAILED(hr) ? hr : specify->GetPages(pages);
}

}  // namespace varkel
