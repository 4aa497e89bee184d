/*
 * Plays the web page around a control, so that the control's calls into page script can be tested
 * without a browser. The objects lead from one to the next: site, top-level browser, web browser,
 * document, script. Interfaces are handed out through HandOut, which asks Fail whether the step
 * under way is the one set to go wrong. At the end of the chain, Invoke records the two strings of
 * a DevChangeEvent call under callsLock_ and wakes WaitForCalls, so calls may arrive on another
 * thread than the test's.
 */
#include "fake_page.h"

#include <stdexcept>

namespace varkel::test {

namespace {

// The value only has to agree between GetIDsOfNames, which gives it out, and Invoke, which demands
// it.
constexpr DISPID kDevChangeEventId = 42;

}  // namespace

FakePage::FakePage()
    : site_(*this), topLevel_(*this), browser_(*this), document_(*this), script_(*this) {}

// Returns a copy made under the lock, so the caller can read it while further calls are recorded.
std::vector<PageCall> FakePage::Calls() {
  std::lock_guard lock(callsLock_);
  return calls_;
}

// Calls recorded before the wait count too, since the condition is tested first. Returns false if
// fewer than count have arrived when the time is up.
bool FakePage::WaitForCalls(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(callsLock_);
  return callsChanged_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

// S_OK tells the caller to carry on. out is null for steps that hand out no object.
HRESULT FakePage::Fail(Step step, void** out) {
  if (step != failStep_) return S_OK;
  switch (failure_) {
    case Failure::kError:
      return E_NOINTERFACE;
    case Failure::kNoInterface:
      if (out) *out = nullptr;
      // S_FALSE is a success code, so a caller that tests only SUCCEEDED goes on with a null
      // pointer.
      return S_FALSE;
    case Failure::kThrow:
      throw std::runtime_error("page object failed");
  }
  return S_OK;
}

// The pointer is stored as void* with no further conversion, so callers first cast to the exact
// interface asked for; with several bases, another cast could give a different address.
template <class T>
HRESULT FakePage::HandOut(Step step, T* object, void** out) {
  *out = nullptr;
  // Compared with S_OK rather than tested with FAILED, so that S_FALSE stops here too and the
  // pointer stays null.
  if (HRESULT hr = Fail(step, out); hr != S_OK) return hr;
  // The reference belongs to whoever receives the pointer, who must release it.
  object->AddRef();
  *out = object;
  return S_OK;
}

HRESULT FakePage::SiteObject::QueryInterface(REFIID riid, void** object) {
  if (riid == IID_IUnknown || riid == IID_IOleClientSite) {
    // IUnknown is answered through the IOleClientSite base each time, which keeps the object's
    // identity pointer the same.
    return page_.HandOut(Step::kNone, static_cast<IOleClientSite*>(this), object);
  }
  if (riid == IID_IServiceProvider) {
    return page_.HandOut(Step::kServiceProvider, static_cast<IServiceProvider*>(this), object);
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT FakePage::SiteObject::QueryService(REFGUID service, REFIID riid, void** object) {
  if (service == SID_STopLevelBrowser && riid == IID_IServiceProvider) {
    return page_.HandOut(Step::kTopLevelBrowser, static_cast<IServiceProvider*>(&page_.topLevel_),
                         object);
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT FakePage::TopLevelObject::QueryInterface(REFIID riid, void** object) {
  if (riid == IID_IUnknown || riid == IID_IServiceProvider) {
    return page_.HandOut(Step::kNone, static_cast<IServiceProvider*>(this), object);
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT FakePage::TopLevelObject::QueryService(REFGUID service, REFIID riid, void** object) {
  if (service == SID_SWebBrowserApp && riid == IID_IWebBrowser2) {
    return page_.HandOut(Step::kWebBrowser, static_cast<IWebBrowser2*>(&page_.browser_), object);
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT FakePage::BrowserObject::QueryInterface(REFIID riid, void** object) {
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IWebBrowser2) {
    return page_.HandOut(Step::kNone, static_cast<IWebBrowser2*>(this), object);
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT FakePage::BrowserObject::get_Document(IDispatch** document) {
  return page_.HandOut(Step::kDocument, static_cast<IDispatch*>(&page_.document_),
                       reinterpret_cast<void**>(document));
}

HRESULT FakePage::DocumentObject::QueryInterface(REFIID riid, void** object) {
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    return page_.HandOut(Step::kNone, static_cast<IDispatch*>(this), object);
  }
  if (riid == IID_IHTMLDocument) {
    return page_.HandOut(Step::kHtmlDocument, static_cast<IHTMLDocument*>(this), object);
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT FakePage::DocumentObject::get_Script(IDispatch** script) {
  return page_.HandOut(Step::kScript, static_cast<IDispatch*>(&page_.script_),
                       reinterpret_cast<void**>(script));
}

HRESULT FakePage::ScriptObject::QueryInterface(REFIID riid, void** object) {
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    return page_.HandOut(Step::kNone, static_cast<IDispatch*>(this), object);
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// A page that defines no such function answers as a script engine does.
HRESULT FakePage::ScriptObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                              DISPID* dispids) {
  if (HRESULT hr = page_.Fail(Step::kFunctionName, nullptr); hr != S_OK) {
    // An error becomes the code a script engine gives for an unknown name. S_FALSE passes through
    // unchanged, with dispids[0] not written.
    return FAILED(hr) ? DISP_E_UNKNOWNNAME : hr;
  }
  if (riid != IID_NULL || count != 1 || lcid != LOCALE_SYSTEM_DEFAULT ||
      std::u16string_view(names[0]) != u"DevChangeEvent") {
    dispids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  dispids[0] = kDevChangeEventId;
  return S_OK;
}

// Accepts only the call the page function expects: two positional strings,
// as a method, locale 0.
HRESULT FakePage::ScriptObject::Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags,
                                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                                       UINT* argErr) {
  if (HRESULT hr = page_.Fail(Step::kInvoke, nullptr); hr != S_OK) {
    // An error is reported as an exception in the script; S_FALSE is returned as it is. Either way
    // no call is recorded.
    return FAILED(hr) ? DISP_E_EXCEPTION : hr;
  }
  if (dispid != kDevChangeEventId || riid != IID_NULL || lcid != 0 || flags != DISPATCH_METHOD ||
      !params || params->cArgs != 2 || params->cNamedArgs != 0 || params->rgvarg[0].vt != VT_BSTR ||
      params->rgvarg[1].vt != VT_BSTR || !result || excepInfo || argErr) {
    return E_INVALIDARG;
  }
  const auto text = [](const VARIANTARG& arg) {
    return std::u16string(arg.bstrVal, SysStringLen(arg.bstrVal));
  };
  {
    // The block ends before the notification, so a woken waiter does not find the lock still held
    // here.
    std::lock_guard lock(page_.callsLock_);
    // DISPPARAMS holds its arguments in reverse: rgvarg[1] is the first one and rgvarg[0] the
    // second. They are recorded in the order the script function would see.
    page_.calls_.emplace_back(text(params->rgvarg[1]), text(params->rgvarg[0]));
  }
  page_.callsChanged_.notify_all();
  result->vt = VT_BSTR;  // a return value the control must clear
  result->bstrVal = SysAllocString(u"ignored");
  return S_OK;
}

}  // namespace varkel::test
