// The control's persistence, as the framework's: the version is exchanged
// through whichever interface the container uses, then the framework's own
// state, of which the control has none. Any version converts, and the
// control keeps nothing of it: it has no properties of its own.
#include <cstring>

#include "control/identifiers.h"
#include "control/varkel_ctrl.h"
#include "platform/com_ptr.h"

namespace varkel {

namespace {

// The name the framework gives the version among a bag's properties, and the
// stream a storage holds the control's state in.
constexpr OLECHAR kVersionProperty[] = OLESTR("_Version");
constexpr OLECHAR kContentsStream[] = OLESTR("Contents");

}  // namespace

HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_Varkel;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::IsDirty() {
  return S_FALSE;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::InitNew() {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  DWORD version = 0;
  ULONG read = 0;
  if (FAILED(stream->Read(&version, sizeof version, &read)) || read != sizeof version) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::Save(IStream* stream, BOOL) {
  if (!stream) return E_POINTER;
  const DWORD version = kControlVersion;
  ULONG written = 0;
  return SUCCEEDED(stream->Write(&version, sizeof version, &written)) && written == sizeof version
             ? S_OK
             : E_FAIL;
}

// A bag without the version, or with one that is no number, loads as one of
// the current version: the framework reads it with that default.
HRESULT STDMETHODCALLTYPE CVarkelCtrl::Load(IPropertyBag* bag, IErrorLog* errorLog) {
  if (!bag) return E_POINTER;
  VARIANT version;
  VariantInit(&version);
  version.vt = VT_I4;
  if (SUCCEEDED(bag->Read(kVersionProperty, &version, errorLog))) VariantClear(&version);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::Save(IPropertyBag* bag, BOOL, BOOL) {
  if (!bag) return E_POINTER;
  VARIANT version;
  VariantInit(&version);
  version.vt = VT_I4;
  version.lVal = static_cast<LONG>(kControlVersion);
  return SUCCEEDED(bag->Write(kVersionProperty, &version)) ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::InitNew(IStorage* storage) {
  return storage ? S_OK : E_POINTER;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::Load(IStorage* storage) {
  if (!storage) return E_POINTER;
  ComPtr<IStream> stream;
  const HRESULT hr = storage->OpenStream(kContentsStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                                         0, stream.Put());
  if (FAILED(hr)) return hr;
  if (!stream) return E_FAIL;
  return Load(stream.Get());
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::Save(IStorage* storage, BOOL) {
  if (!storage) return E_POINTER;
  ComPtr<IStream> stream;
  const HRESULT hr = storage->CreateStream(
      kContentsStream, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream.Put());
  if (FAILED(hr)) return hr;
  if (!stream) return E_FAIL;
  return Save(stream.Get(), TRUE);
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::SaveCompleted(IStorage*) {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::HandsOffStorage() {
  return S_OK;
}

// The block holds what a stream would: the version, first.
HRESULT STDMETHODCALLTYPE CVarkelCtrl::Load(void* memory, ULONG size) {
  if (!memory) return E_POINTER;
  return size >= sizeof(DWORD) ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::Save(void* memory, BOOL, ULONG size) {
  if (!memory) return E_POINTER;
  if (size < sizeof(DWORD)) return E_FAIL;
  const DWORD version = kControlVersion;
  std::memcpy(memory, &version, sizeof version);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = sizeof(DWORD);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetSizeMax(ULONG* size) {
  if (!size) return E_POINTER;
  *size = sizeof(DWORD);
  return S_OK;
}

}  // namespace varkel
