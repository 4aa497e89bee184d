// The control's persistence, as the framework's: the version is exchanged
// through whichever interface the container uses, then the framework's own
// state, of which the control has none. Any version converts, and the
// control keeps nothing of it: it has no properties of its own.
#include <algorithm>
#include <cstring>

#include "control/identifiers.h"
#include "control/varkel_ctrl.h"
#include "platform/com_ptr.h"

namespace varkel {

namespace {

// The name the framework gives the version among a bag's properties, and the
// stream a storage holds the control's state in.
constexpr char16_t kVersionProperty[] = u"_Version";
constexpr char16_t kContentsStream[] = u"Contents";

// A fixed block of memory as a stream, for IPersistMemory.
class BlockStream final : public IStream {
 public:
  BlockStream(void* block, ULONG size) : block_(static_cast<uint8_t*>(block)), size_(size) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE Read(void* data, ULONG size, ULONG* read) override {
    const ULONG n = std::min(size, size_ - pos_);
    if (n) std::memcpy(data, block_ + pos_, n);
    pos_ += n;
    if (read) *read = n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) override {
    if (size > size_ - pos_) return STG_E_MEDIUMFULL;
    if (size) std::memcpy(block_ + pos_, data, size);
    pos_ += size;
    if (written) *written = size;
    return S_OK;
  }

 private:
  uint8_t* block_;
  ULONG size_;
  ULONG pos_ = 0;
};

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
  const HRESULT hr =
      storage->OpenStream(kContentsStream, STGM_READ | STGM_SHARE_EXCLUSIVE, stream.Put());
  if (FAILED(hr)) return hr;
  if (!stream) return E_FAIL;
  return Load(stream.Get());
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::Save(IStorage* storage, BOOL) {
  if (!storage) return E_POINTER;
  ComPtr<IStream> stream;
  const HRESULT hr = storage->CreateStream(
      kContentsStream, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, stream.Put());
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

HRESULT STDMETHODCALLTYPE CVarkelCtrl::Load(void* memory, ULONG size) {
  if (!memory) return E_POINTER;
  BlockStream stream(memory, size);
  return Load(&stream);
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::Save(void* memory, BOOL clearDirty, ULONG size) {
  if (!memory) return E_POINTER;
  BlockStream stream(memory, size);
  return Save(&stream, clearDirty);
}

HRESULT STDMETHODCALLTYPE CVarkelCtrl::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = sizeof(DWORD);
  return S_OK;
}

}  // namespace varkel
