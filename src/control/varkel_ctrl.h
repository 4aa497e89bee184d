// The control object a page embeds. Its methods run on the apartment thread
// that created it; everything the methods share lives at module level.
#pragma once

#include <memory>

#include "device/window_link.h"
#include "platform/apartment.h"
#include "platform/canvas.h"
#include "platform/com.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

namespace varkel {

// The control's persisted version: major 1, minor 0.
constexpr DWORD kControlVersion = 0x00010000;

class CVarkelCtrl final
    : public ComObject<IDispatch, IOleObject, IOleInPlaceObject, IPersistStreamInit,
                       IPersistPropertyBag, IPersistStorage, IPersistMemory, ISpecifyPropertyPages>,
      private MessageHandler {
 public:
  // The class factory's creation.
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object);

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* dispids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                                   UINT* argErr) override;

  // IOleObject
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override;
  HRESULT STDMETHODCALLTYPE DoVerb(LONG verb) override;
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) override;

  // The four persistence interfaces (persistence.cpp): only the version is
  // exchanged, and nothing is kept of it.
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  HRESULT STDMETHODCALLTYPE IsDirty() override;
  HRESULT STDMETHODCALLTYPE InitNew() override;
  // IPersistStreamInit
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clearDirty) override;
  // IPersistPropertyBag
  HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog* errorLog) override;
  HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL clearDirty,
                                 BOOL saveAllProperties) override;
  // IPersistStorage
  HRESULT STDMETHODCALLTYPE InitNew(IStorage* storage) override;
  HRESULT STDMETHODCALLTYPE Load(IStorage* storage) override;
  HRESULT STDMETHODCALLTYPE Save(IStorage* storage, BOOL sameAsLoad) override;
  HRESULT STDMETHODCALLTYPE SaveCompleted(IStorage* storage) override;
  HRESULT STDMETHODCALLTYPE HandsOffStorage() override;
  // IPersistMemory
  HRESULT STDMETHODCALLTYPE Load(void* memory, ULONG size) override;
  HRESULT STDMETHODCALLTYPE Save(void* memory, BOOL clearDirty, ULONG size) override;
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override;

  // ISpecifyPropertyPages
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;

  // Drawing hook: white fill and an inscribed ellipse; nothing without a context.
  void OnDraw(Canvas* canvas, const RECT& bounds);

  // On the control's thread: the client site (not add-ref'd) and the window.
  IOleClientSite* ClientSite() const { return clientSite_.Get(); }
  HWND Window() const { return window_; }
  // For monitor threads: the window, for as long as the control lives.
  std::shared_ptr<WindowLink> Link() const { return link_; }

  // The scripting-safety interface, nested as the framework nests it.
  class XObjectSafety final : public IObjectSafety {
   public:
    explicit XObjectSafety(CVarkelCtrl& outer) : outer_(outer) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID riid, DWORD* supported,
                                                        DWORD* enabled) override;
    HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID riid, DWORD optionMask,
                                                        DWORD enabled) override;

   private:
    CVarkelCtrl& outer_;
  } m_xObjectSafety{*this};

 private:
  CVarkelCtrl();
  ~CVarkelCtrl() override;

  // Makes the window when a site arrives, destroys it when the site goes.
  void OnSetClientSite();
  // Whether QueryInterface would hand out riid.
  bool Exposes(REFIID riid);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  ComPtr<IOleClientSite> clientSite_;
  HWND window_ = nullptr;
  std::shared_ptr<WindowLink> link_;
};

}  // namespace varkel
