// Reference counting for our COM objects: the count starts at one, the
// creator's, and the last Release deletes the object. Each object answers
// QueryInterface for what it is.
#pragma once

#include <atomic>

#include "platform/com.h"

template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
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
