/*
 * Loads a control module and makes controls, either through the module's own class factory or
 * through COM's registry lookup, then calls their methods by IDispatch. Load finds
 * DllGetClassObject before it hands out a ControlModule, so CreateControl can use the pointer
 * unchecked. CallMethod takes a control from either route and folds status, exception and strings
 * into one CallOutcome.
 */
#include "host/module_client.h"

#include "host/variant_json.h"
#include "platform/com_activation.h"
#include "platform/library.h"

namespace varkel::host {

ControlModule::ControlModule(HMODULE module) : module_(module) {}

ControlModule::~ControlModule() {
  using CanUnload = HRESULT(STDMETHODCALLTYPE*)();
  auto canUnload = reinterpret_cast<CanUnload>(
      reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
  // A module that does not answer S_OK may still have live objects whose code lies in it, so it
  // stays mapped; one without the export is unloaded at once.
  if (!canUnload || canUnload() == S_OK) FreeLibrary(module_);
}

std::unique_ptr<ControlModule> ControlModule::Load(const std::string& path, std::string* error) {
  HMODULE h = LoadLibraryExW(FromUtf8(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!h) {
    *error = std::string("cannot load ") + path + ": " + LastLoadError();
    return nullptr;
  }
  // Owned from here on, so the return below for a missing export also releases the library.
  std::unique_ptr<ControlModule> m(new ControlModule(h));
  m->getClassObject_ = reinterpret_cast<decltype(m->getClassObject_)>(
      reinterpret_cast<void*>(GetProcAddress(h, "DllGetClassObject")));
  if (!m->getClassObject_) {
    *error = path + " is not a control module (no DllGetClassObject)";
    return nullptr;
  }
  return m;
}

HRESULT ControlModule::CreateControl(REFCLSID clsid, ComPtr<IDispatch>* control) {
  ComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject_(clsid, IID_IClassFactory, factory.PutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, IID_IDispatch, control->PutVoid());
}

CallOutcome CallMethod(IDispatch* control, const MethodName& method, std::vector<VARIANT>& args) {
  CallOutcome out;
  DISPID dispid = 0;
  if (const auto* name = std::get_if<OleString>(&method)) {
    // GetIDsOfNames takes non-const pointers, hence the copy.
    OleString copy = *name;
    LPOLESTR names[] = {copy.data()};
    out.hr = control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
    if (FAILED(out.hr)) return out;
  } else {
    dispid = std::get<DISPID>(method);
  }
  // The dispatch convention stores arguments last first.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  // The VARIANTs are plain copies that share their strings with args. For f(a, b) rgvarg holds b,
  // then a.
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  Variant result;
  // Zeroed so that the SysFreeString calls below, which accept null, hold when Invoke fills
  // nothing in.
  EXCEPINFO excep{};
  UINT argErr = 0;
  out.hr = control->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                           &excep, &argErr);
  if (out.hr == DISP_E_EXCEPTION) {
    out.scode = excep.scode;
    if (excep.bstrDescription) out.message = excep.bstrDescription;
  }
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  // Only a string comes back: a method that returns a number succeeds with an empty result.
  // SysStringLen keeps embedded nulls.
  if (SUCCEEDED(out.hr) && result.vt == VT_BSTR && result.bstrVal) {
    out.result.assign(result.bstrVal, SysStringLen(result.bstrVal));
  }
  return out;
}

HRESULT CreateControlByProgId(const std::string& progId, ComPtr<IDispatch>* control,
                              std::string* error) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(FromUtf8(progId).c_str(), &clsid);
  if (SUCCEEDED(hr)) {
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control->PutVoid());
  }
  if (FAILED(hr)) {
    const char* name = HResultName(hr);
    const std::string why = LastActivationError();
    *error = "cannot create " + progId + ": " + (name ? name : "HRESULT") + " (" + HResultText(hr) +
             ")" + (why.empty() ? "" : ": " + why);
  }
  return hr;
}

}  // namespace varkel::host
