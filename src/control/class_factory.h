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

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return 2; }  // module-level: never deleted
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  HRESULT LockServer(BOOL lock) override;

  // The module's factory for clsid, or null.
  static ClassFactory* Find(REFCLSID clsid);

 private:
  CLSID clsid_;
  CreateFunction create_;
  ClassFactory* next_;
};

}  // namespace varkel
