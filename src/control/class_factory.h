// A class factory that lives as a module-level object.
#pragma once

#include "platform/com.h"

namespace varkel {

using CreateFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** object);

class ClassFactory final : public IClassFactory {
 public:
  ClassFactory(REFCLSID clsid, CreateFunction create);
  ~ClassFactory();
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // module-level: never deleted
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

  // The module's factory for clsid, or null.
  static ClassFactory* Find(REFCLSID clsid);

 private:
  CLSID clsid_;
  CreateFunction create_;
  ClassFactory* next_;
};

}  // namespace varkel
