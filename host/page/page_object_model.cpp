/*
 * Builds the chain of COM objects a control walks from its client site to the page's script. Each
 * step makes a fresh object, gives it the same PageScriptLink and passes a reference to the
 * caller; no step caches the next. At the end, ScriptObject maps a function name to a dispatch
 * identifier, and its Invoke turns the arguments into JSON for the PageScript behind the link.
 * Once the link is detached the chain can still be walked, but a call of a page function fails.
 */
#include "host/page/page_object_model.h"

#include <string>

#include "host/page/unused_browser_members.h"
#include "host/variant_json.h"
#include "platform/com_object.h"

namespace varkel::host {

namespace json = boost::json;

namespace {

// The IDispatch part of browser objects that are reached only through their
// own methods.
template <class Interface>
class NoScriptMembers : public ComObject<Interface> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID,
                                          DISPID* dispids) override {
    // The identifiers are set even though the lookup fails, so a caller that reads them finds no
    // stale number.
    for (UINT i = 0; dispids && i < count; ++i) dispids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

class ScriptObject final : public ComObject<IDispatch> {
 public:
  explicit ScriptObject(std::shared_ptr<PageScriptLink> link) : link_(std::move(link)) {}

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

  // Script names are case-sensitive. Only the function name is looked up;
  // any further names (parameter names) are unknown.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                          DISPID* dispids) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !dispids || count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) dispids[i] = DISPID_UNKNOWN;
    if (!names[0]) return DISP_E_UNKNOWNNAME;
    const OleStringView name(names[0]);
    // Identifiers are the table index plus one, so "DevChangeEvent" at index 0 gets 1; COM
    // reserves 0 for an object's default member (DISPID_VALUE).
    for (size_t i = 0; i < std::size(kPageFunctions); ++i) {
      if (kPageFunctions[i] == name) dispids[0] = static_cast<DISPID>(i + 1);
    }
    // With one parameter name after a known function, dispids becomes {1, DISPID_UNKNOWN} and the
    // call still reports failure.
    return dispids[0] == DISPID_UNKNOWN || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT* argErr) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    // The flag is tested as a bit: a method call combined with a property get passes, a plain
    // property get does not.
    if (dispid < 1 || static_cast<size_t>(dispid) > std::size(kPageFunctions) ||
        !(flags & DISPATCH_METHOD)) {
      return DISP_E_MEMBERNOTFOUND;
    }
    if (params && params->cNamedArgs > 0) return DISP_E_NONAMEDARGS;
    const UINT count = params ? params->cArgs : 0;
    if (count > 0 && !params->rgvarg) return E_INVALIDARG;
    json::array args;
    // rgvarg holds the arguments last first.
    for (UINT i = 0; i < count; ++i) {
      // Of three arguments, i = 0 reads slot 2, so args ends up in call order.
      const UINT slot = count - 1 - i;
      json::value arg;
      if (!VariantToJson(params->rgvarg[slot], &arg)) {
        // This is the rgvarg slot, not the call position: a bad first argument of three is
        // reported as 2.
        if (argErr) *argErr = slot;
        return DISP_E_BADVARTYPE;
      }
      args.push_back(std::move(arg));
    }
    // The link has no lock, so this must run on the thread that detaches it.
    PageScript* script = link_->Script();
    if (!script) return E_UNEXPECTED;  // the page has closed
    script->CallPageFunction(ToUtf8(kPageFunctions[dispid - 1]), std::move(args));
    // The page runs its function on its own; what it returns stays there.
    if (result) VariantInit(result);
    return S_OK;
  }

 private:
  std::shared_ptr<PageScriptLink> link_;
};

class Document final : public NoScriptMembers<IHTMLDocument> {
 public:
  explicit Document(std::shared_ptr<PageScriptLink> link) : link_(std::move(link)) {}

  // The caller gets the new object's first reference and must release it.
  HRESULT STDMETHODCALLTYPE get_Script(IDispatch** script) override {
    if (!script) return E_POINTER;
    *script = new ScriptObject(link_);
    return S_OK;
  }

 private:
  std::shared_ptr<PageScriptLink> link_;
};

class WebBrowser final : public UnusedWebBrowserMembers<NoScriptMembers<IWebBrowser2>> {
 public:
  explicit WebBrowser(std::shared_ptr<PageScriptLink> link) : link_(std::move(link)) {}

  HRESULT STDMETHODCALLTYPE get_Document(IDispatch** document) override {
    if (!document) return E_POINTER;
    *document = static_cast<IHTMLDocument*>(new Document(link_));
    return S_OK;
  }

 private:
  std::shared_ptr<PageScriptLink> link_;
};

class TopLevelBrowser final : public ComObject<IServiceProvider> {
 public:
  explicit TopLevelBrowser(std::shared_ptr<PageScriptLink> link) : link_(std::move(link)) {}

  HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (service != SID_SWebBrowserApp) return E_NOINTERFACE;
    auto* browser = new WebBrowser(link_);
    // A new object starts with one reference. QueryInterface adds the caller's and the Release
    // below drops ours; if riid is not supported, that Release destroys the object.
    const HRESULT hr = browser->QueryInterface(riid, object);
    browser->Release();
    return hr;
  }

 private:
  std::shared_ptr<PageScriptLink> link_;
};

class ClientSite final
    : public UnusedClientSiteMembers<ComObject<IOleClientSite, IServiceProvider>> {
 public:
  explicit ClientSite(std::shared_ptr<PageScriptLink> link) : link_(std::move(link)) {}

  HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The site answers for the top-level browser alone; SID_SWebBrowserApp has to be asked of the
    // object returned here.
    if (service != SID_STopLevelBrowser) return E_NOINTERFACE;
    auto* browser = new TopLevelBrowser(link_);
    const HRESULT hr = browser->QueryInterface(riid, object);
    browser->Release();
    return hr;
  }

 private:
  std::shared_ptr<PageScriptLink> link_;
};

}  // namespace

ComPtr<IOleClientSite> MakeClientSite(std::shared_ptr<PageScriptLink> link) {
  // Adopt takes over the first reference without adding another.
  return ComPtr<IOleClientSite>::Adopt(new ClientSite(std::move(link)));
}

}  // namespace varkel::host
