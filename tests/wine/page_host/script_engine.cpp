#include "script_engine.h"

#include <map>

#include <objsafe.h>

#include "output.h"
#include "platform/codepage.h"
#include "untyped_dispatch.h"

namespace {

// JScript's class, {f414c260-6ac0-11cf-b6d1-00aa00bbbb58}.
constexpr CLSID kJScript = {0xf414c260, 0x6ac0, 0x11cf, {0xb6, 0xd1, 0x00, 0xaa, 0x00, 0xbb, 0xbb, 0x58}};

// What a browser asks of its script engines.
constexpr DWORD kPageSafety = INTERFACESAFE_FOR_UNTRUSTED_DATA | INTERFACE_USES_DISPEX | INTERFACE_USES_SECURITY_MANAGER;

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) throw EngineFailure{std::string(what) + " failed (" + Hex(hr) + ")"};
}

// pageHost: log(text), done(), quit(code).
class PageHost final : public UntypedDispatch<> {
 public:
  explicit PageHost(Outcome& outcome) : outcome_(outcome) {}

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (count == 0) return S_OK;
    const OleStringView name = names[0];
    ids[0] = name == L"log" ? kLog : name == L"done" ? kDone : name == L"quit" ? kQuit : DISPID_UNKNOWN;
    return ids[0] != DISPID_UNKNOWN && count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT* badArgument) override {
    if (id != kLog && id != kDone && id != kQuit) return DISP_E_MEMBERNOTFOUND;
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    const UINT given = params ? params->cArgs - params->cNamedArgs : 0;
    if (given != (id == kDone ? 0u : 1u)) return DISP_E_BADPARAMCOUNT;
    if (id == kDone) return Finish(0);

    // The one argument, positional arguments being stored last first.
    Variant value;
    const HRESULT hr = VariantChangeType(&value, &params->rgvarg[params->cArgs - 1], 0, id == kLog ? VT_BSTR : VT_I4);
    if (FAILED(hr)) {
      if (badArgument) *badArgument = 0;
      return hr;
    }
    if (id == kQuit) return Finish(value.lVal);
    PrintLine(stdout, BStr::Adopt(value.bstrVal).View());
    value.vt = VT_EMPTY;
    return S_OK;
  }

 private:
  static constexpr DISPID kLog = 1, kDone = 2, kQuit = 3;

  HRESULT Finish(int code) {
    if (!outcome_.exitCode) outcome_.exitCode = code;
    return S_OK;
  }

  Outcome& outcome_;
};

}  // namespace

// The engine's site: it lends the named items and reports errors. It offers
// no services, so the engine finds no security manager that would let the
// page create objects.
template <>
inline bool IsIdOf<IActiveScriptSite>(REFIID iid) {
  return iid == __uuidof(IActiveScriptSite);
}

class ScriptEngine::Site final : public ComObject<IActiveScriptSite> {
 public:
  explicit Site(Outcome& outcome) : outcome_(outcome) {}

  void Add(const std::wstring& name, IUnknown* object) { items_[name] = ComPtr<IUnknown>::Share(object); }
  void Drop() { items_.clear(); }

  HRESULT STDMETHODCALLTYPE GetLCID(LCID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** object, ITypeInfo** info) override {
    if (mask & SCRIPTINFO_IUNKNOWN) *object = nullptr;
    if (mask & SCRIPTINFO_ITYPEINFO) *info = nullptr;
    const auto item = items_.find(name);
    if (item == items_.end() || !(mask & SCRIPTINFO_IUNKNOWN)) return TYPE_E_ELEMENTNOTFOUND;
    *object = ComPtr<IUnknown>(item->second).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR* version) override {
    *version = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* error) override {
    EXCEPINFO info{};
    error->GetExceptionInfo(&info);
    const BStr description = BStr::Adopt(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    DWORD context = 0;
    ULONG line = 0;
    LONG column = 0;
    error->GetSourcePosition(&context, &line, &column);
    PrintLine(stderr, "page_host: page error at line " + std::to_string(line + 1) + ", column " +
                          std::to_string(column + 1) + ": " + ToAnsi(description.View(), CP_UTF8));
    outcome_.exitCode = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }

 private:
  Outcome& outcome_;
  std::map<std::wstring, ComPtr<IUnknown>, std::less<>> items_;
};

ScriptEngine::ScriptEngine(Outcome& outcome) : site_(ComPtr<Site>::Adopt(new Site(outcome))) {
  Check(CoCreateInstance(kJScript, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IActiveScript), engine_.PutVoid()),
        "creating the JScript engine");
  const ComPtr<IObjectSafety> safety = engine_.TryQuery<IObjectSafety>(IID_IObjectSafety);
  if (!safety) throw EngineFailure{"the JScript engine has no safe mode (no IObjectSafety)"};
  Check(safety->SetInterfaceSafetyOptions(__uuidof(IActiveScriptParse), kPageSafety, kPageSafety),
        "putting the JScript engine in safe mode");
  parse_ = engine_.TryQuery<IActiveScriptParse>(__uuidof(IActiveScriptParse));
  if (!parse_) throw EngineFailure{"the JScript engine parses no script text"};
  Check(engine_->SetScriptSite(site_.Get()), "siting the JScript engine");
  Check(parse_->InitNew(), "starting the JScript engine");

  const ComPtr<PageHost> host = ComPtr<PageHost>::Adopt(new PageHost(outcome));
  Name(L"pageHost", host.Get(), SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS);
  Check(engine_->GetScriptDispatch(nullptr, script_.Put()), "getting the page's script object");
}

ScriptEngine::~ScriptEngine() {
  script_.Reset();
  // Close lets go of the site, which lets go of the items.
  engine_->Close();
  site_->Drop();
}

void ScriptEngine::AddItem(const std::wstring& name, IUnknown* object) {
  Name(name, object, SCRIPTITEM_ISVISIBLE);
}

void ScriptEngine::Name(const std::wstring& name, IUnknown* object, DWORD flags) {
  site_->Add(name, object);
  Check(engine_->AddNamedItem(name.c_str(), flags), "naming a page object");
}

void ScriptEngine::Start() {
  Check(engine_->SetScriptState(SCRIPTSTATE_CONNECTED), "starting the page's scripts");
}

bool ScriptEngine::Run(const PageScript& script) {
  EXCEPINFO info{};
  const HRESULT hr = parse_->ParseScriptText(script.text.c_str(), nullptr, nullptr, nullptr, 0, script.line,
                                             SCRIPTTEXT_ISVISIBLE, nullptr, &info);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrHelpFile);
  if (SUCCEEDED(hr)) return true;
  if (hr != HResult(SCRIPT_E_REPORTED)) PrintLine(stderr, "page_host: the page's script failed (" + Hex(hr) + ")");
  return false;
}
