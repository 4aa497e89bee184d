// A page's object model as a browser hands it to an embedded control: client
// site, top-level browser, web browser, document and script object. Any one
// step of the walk can be made to fail; the script records the calls of its
// DevChangeEvent function. Every reference handed out is counted, so a test
// can tell that all were released.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/com.h"

namespace varkel::test {

// The steps in the order the control takes them.
enum class Step {
  kNone,
  kServiceProvider,
  kTopLevelBrowser,
  kWebBrowser,
  kDocument,
  kHtmlDocument,
  kScript,
  kFunctionName,
  kInvoke,
};

enum class Failure {
  kError,        // a failed HRESULT
  kNoInterface,  // success, but no interface
  kThrow,        // a C++ exception out of the call
};

// (action, reader name), in the page function's parameter order.
using PageCall = std::pair<std::u16string, std::u16string>;

class FakePage {
 public:
  FakePage();
  FakePage(const FakePage&) = delete;
  FakePage& operator=(const FakePage&) = delete;

  void FailAt(Step step, Failure failure) {
    failStep_ = step;
    failure_ = failure;
  }
  // The site to give the control; not add-ref'd.
  IOleClientSite* Site() { return &site_; }
  // References handed out and not yet released.
  int OpenReferences() const { return openReferences_.load(); }

  std::vector<PageCall> Calls();
  // Waits, at most timeout, until the page function ran count times.
  bool WaitForCalls(size_t count, std::chrono::milliseconds timeout);

 private:
  struct Counted {
    explicit Counted(FakePage& page) : page_(page) {}
    ULONG Add() { return static_cast<ULONG>(++page_.openReferences_); }
    ULONG Drop() { return static_cast<ULONG>(--page_.openReferences_); }
    FakePage& page_;
  };

  class SiteObject final : public IOleClientSite, public IServiceProvider, Counted {
   public:
    using Counted::Counted;
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return Add(); }
    ULONG Release() override { return Drop(); }
    HRESULT QueryService(REFGUID service, REFIID riid, void** object) override;
  };

  class TopLevelObject final : public IServiceProvider, Counted {
   public:
    using Counted::Counted;
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return Add(); }
    ULONG Release() override { return Drop(); }
    HRESULT QueryService(REFGUID service, REFIID riid, void** object) override;
  };

  // Dispatch methods the control never calls on the browser or the document.
  template <class Interface>
  class DispatchStub : public Interface, protected Counted {
   public:
    using Counted::Counted;
    ULONG AddRef() override { return Add(); }
    ULONG Release() override { return Drop(); }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
      return E_NOTIMPL;
    }
  };

  class BrowserObject final : public DispatchStub<IWebBrowser2> {
   public:
    using DispatchStub::DispatchStub;
    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT get_Document(IDispatch** document) override;
  };

  class DocumentObject final : public DispatchStub<IHTMLDocument> {
   public:
    using DispatchStub::DispatchStub;
    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT get_Script(IDispatch** script) override;
  };

  class ScriptObject final : public IDispatch, Counted {
   public:
    using Counted::Counted;
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return Add(); }
    ULONG Release() override { return Drop(); }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                          DISPID* dispids) override;
    HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override;
  };

  // The failure asked for at this step, or S_OK to go on. out is set for kNoInterface.
  HRESULT Fail(Step step, void** out);
  template <class T>
  HRESULT HandOut(Step step, T* object, void** out);

  Step failStep_ = Step::kNone;
  Failure failure_ = Failure::kError;
  std::atomic<int> openReferences_{0};
  SiteObject site_;
  TopLevelObject topLevel_;
  BrowserObject browser_;
  DocumentObject document_;
  ScriptObject script_;

  std::mutex callsLock_;
  std::condition_variable callsChanged_;
  std::vector<PageCall> calls_;
};

}  // namespace varkel::test
