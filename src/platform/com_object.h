// Reference counting and QueryInterface for our COM objects: the count
// starts at one, the creator's, and the last Release deletes the object. An
// object answers QueryInterface for the interfaces it lists: IUnknown as the
// first of them, and each by the identifiers IsIdOf gives it.
#pragma once

#include <atomic>
#include <tuple>

#include "platform/com.h"

// Whether riid asks for Interface: its own identifier, or that of a base it
// is handed out as. Defined below for the platform's interfaces, and beside
// the declaration of each interface of ours.
template <class Interface>
bool IsIdOf(REFIID riid);

template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    if (riid == IID_IUnknown) return Hand(static_cast<First*>(this), object);
    HRESULT answer = E_NOINTERFACE;
    ((IsIdOf<Interfaces>(riid) && (answer = Hand(static_cast<Interfaces*>(this), object), true)) ||
     ...);
    return answer;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // Hands self out through object with a reference of its own: S_OK.
  template <class T>
  HRESULT Hand(T* self, void** object) {
    *object = self;
    AddRef();
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// The platform's interfaces that our objects list. A base's identifier is
// answered where a caller asks for it by that name and the platform names it.
template <>
inline bool IsIdOf<IDispatch>(REFIID riid) {
  return riid == IID_IDispatch;
}
template <>
inline bool IsIdOf<IClassFactory>(REFIID riid) {
  return riid == IID_IClassFactory;
}
template <>
inline bool IsIdOf<IServiceProvider>(REFIID riid) {
  return riid == IID_IServiceProvider;
}
template <>
inline bool IsIdOf<IOleClientSite>(REFIID riid) {
  return riid == IID_IOleClientSite;
}
template <>
inline bool IsIdOf<IWebBrowser2>(REFIID riid) {
  return riid == IID_IWebBrowser2 || riid == IID_IWebBrowserApp || riid == IID_IDispatch;
}
template <>
inline bool IsIdOf<IHTMLDocument>(REFIID riid) {
  return riid == IID_IHTMLDocument || riid == IID_IDispatch;
}
template <>
inline bool IsIdOf<IOleObject>(REFIID riid) {
  return riid == IID_IOleObject;
}
template <>
inline bool IsIdOf<IOleInPlaceObject>(REFIID riid) {
#ifdef _WIN32
  if (riid == IID_IOleWindow) return true;
#endif
  return riid == IID_IOleInPlaceObject;
}
template <>
inline bool IsIdOf<IPersistStreamInit>(REFIID riid) {
#ifdef _WIN32
  if (riid == IID_IPersist) return true;
#endif
  return riid == IID_IPersistStreamInit;
}
template <>
inline bool IsIdOf<IPersistPropertyBag>(REFIID riid) {
  return riid == IID_IPersistPropertyBag;
}
template <>
inline bool IsIdOf<IPersistStorage>(REFIID riid) {
  return riid == IID_IPersistStorage;
}
template <>
inline bool IsIdOf<IPersistMemory>(REFIID riid) {
  return riid == IID_IPersistMemory;
}
template <>
inline bool IsIdOf<ISpecifyPropertyPages>(REFIID riid) {
  return riid == IID_ISpecifyPropertyPages;
}
template <>
inline bool IsIdOf<IObjectSafety>(REFIID riid) {
  return riid == IID_IObjectSafety;
}
#ifdef _WIN32
template <>
inline bool IsIdOf<IOleControl>(REFIID riid) {
  return riid == IID_IOleControl;
}
template <>
inline bool IsIdOf<IViewObject2>(REFIID riid) {
  return riid == IID_IViewObject || riid == IID_IViewObject2;
}
template <>
inline bool IsIdOf<IProvideClassInfo2>(REFIID riid) {
  return riid == IID_IProvideClassInfo || riid == IID_IProvideClassInfo2;
}
template <>
inline bool IsIdOf<IConnectionPointContainer>(REFIID riid) {
  return riid == IID_IConnectionPointContainer;
}
template <>
inline bool IsIdOf<IEnumConnectionPoints>(REFIID riid) {
  return riid == IID_IEnumConnectionPoints;
}
#endif
