// The control object a page embeds. Its methods run on the apartment thread
// that created it; everything the methods share lives at module level.
#pragma once

#include <atomic>
#include <memory>

#include "device/window_link.h"
#include "platform/apartment.h"
#include "platform/canvas.h"
#include "platform/com.h"
#include "platform/com_ptr.h"

namespace varkel {

// The control's persisted version: major 1, minor 0.
constexpr DWORD kControlVersion = 0x00010000;

class CVarkelCtrl final : public IDispatch,
                          public IOleObject,
                          public IOleInPlaceObject,
                          public IPersistStreamInit,
                          public IPersistPropertyBag,
                          public IPersistStorage,
                          public IPersistMemory,
                          public ISpecifyPropertyPages,
                          private MessageHandler {
 public:
  // The class factory's creation.
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object);

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IDispatch
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                        DISPID* dispids) override;
  HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override;

  // IOleObject
  HRESULT SetClientSite(IOleClientSite* site) override;
  HRESULT GetClientSite(IOleClientSite** site) override;
  HRESULT DoVerb(LONG verb) override;
  HRESULT GetMiscStatus(DWORD aspect, DWORD* status) override;

  // The four persistence interfaces (persistence.cpp): only the version is
  // exchanged, and nothing is kept of it.
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override;
  HRESULT InitNew() override;
  // IPersistStreamInit
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  // IPersistPropertyBag
  HRESULT Load(IPropertyBag* bag, IErrorLog* errorLog) override;
  HRESULT Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAllProperties) override;
  // IPersistStorage
  HRESULT InitNew(IStorage* storage) override;
  HRESULT Load(IStorage* storage) override;
  HRESULT Save(IStorage* storage, BOOL sameAsLoad) override;
  HRESULT SaveCompleted(IStorage* storage) override;
  HRESULT HandsOffStorage() override;
  // IPersistMemory
  HRESULT Load(void* memory, ULONG size) override;
  HRESULT Save(void* memory, BOOL clearDirty, ULONG size) override;
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;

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
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override;
    HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD optionMask, DWORD enabled) override;

   private:
    CVarkelCtrl& outer_;
  } m_xObjectSafety{*this};

 private:
  CVarkelCtrl();
  ~CVarkelCtrl();

  // Makes the window when a site arrives, destroys it when the site goes.
  void OnSetClientSite();
  // Whether QueryInterface would hand out riid.
  bool Exposes(REFIID riid);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  std::atomic<ULONG> refs_{1};
  ComPtr<IOleClientSite> clientSite_;
  HWND window_ = nullptr;
  std::shared_ptr<WindowLink> link_;
};

}  // namespace varkel
