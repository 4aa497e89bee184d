// A script object of ours: IDispatch by names and calls alone, with no type
// information to offer.
#pragma once

#include "platform/com_object.h"

template <class... Others>
class UntypedDispatch : public ComObject<IDispatch, Others...> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
};
