/*
 * Keeps the module's class factories in a linked list that their constructors build and Find
 * searches by class identifier. A factory creates objects through the function given to its
 * constructor, and its server locks go into the module-wide g_lockCount.
 */
#include "control/class_factory.h"

#include "control/module.h"

namespace varkel {

namespace {
// Factories link themselves in as they are constructed at module load.
ClassFactory* g_factories = nullptr;
}  // namespace

// Links the new factory in at the head. g_factories is constant-initialised, so it is already null
// or valid when a factory in another source file is constructed.
ClassFactory::ClassFactory(REFCLSID clsid, CreateFunction create)
    : clsid_(clsid), create_(create), next_(g_factories) {
  g_factories = this;
}

ClassFactory::~ClassFactory() {
  // p points at the link that leads to a factory, so removing the head and removing a later one
  // are the same assignment.
  for (ClassFactory** p = &g_factories; *p; p = &(*p)->next_) {
    if (*p == this) {
      *p = next_;
      break;
    }
  }
}

ClassFactory* ClassFactory::Find(REFCLSID clsid) {
  for (ClassFactory* f = g_factories; f; f = f->next_) {
    if (f->clsid_ == clsid) return f;
  }
  return nullptr;
}

HRESULT STDMETHODCALLTYPE ClassFactory::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE ClassFactory::CreateInstance(IUnknown* outer, REFIID riid,
                                                       void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // A factory without a create function can still be found, but reports the class as unavailable.
  return create_ ? create_(outer, riid, object) : CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT STDMETHODCALLTYPE ClassFactory::LockServer(BOOL lock) {
  if (lock) {
    ++g_lockCount;
  } else {
    --g_lockCount;
  }
  return S_OK;
}

}  // namespace varkel
