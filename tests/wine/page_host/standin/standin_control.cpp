// A stand-in control for the page host's own tests: what a browser sees of
// a control (IOleObject, IPersistPropertyBag, IObjectSafety, IDispatch) and
// the control's way back to the page. Notify(action, readerName) posts an
// event to its window as the monitor does; the window's handler is the
// control's own, which calls the page's DevChangeEvent through the client
// site. Calls() tells the page what the host did to it.
#include <cwchar>
#include <string>

#include "device/monitor.h"
#include "platform/apartment.h"
#include "platform/codepage.h"
#include "untyped_dispatch.h"
#include "platform/com_ptr.h"

namespace {

using varkel::DevEventRecord;

enum class Safety { kSafe, kUnsafeForScripting, kUnsafeForData, kNone };

struct StandInClass {
  CLSID id;
  Safety safety;
};
constexpr StandInClass kClasses[] = {
    {{0x23d02a31, 0x3c5c, 0x467c, {0x99, 0x4f, 0x02, 0x63, 0x41, 0x2a, 0x73, 0xd8}}, Safety::kSafe},
    {{0xb85d1d8c, 0x4121, 0x4194, {0xb4, 0x59, 0xa9, 0xce, 0xc9, 0x82, 0xd1, 0x95}}, Safety::kUnsafeForScripting},
    {{0x6d055fcb, 0x60c0, 0x476a, {0xbc, 0xff, 0x51, 0x80, 0xee, 0xeb, 0x88, 0x09}}, Safety::kUnsafeForData},
    {{0xb617f3f5, 0x2684, 0x4fdf, {0x87, 0xc8, 0x3c, 0xf5, 0x7c, 0x34, 0x1e, 0x31}}, Safety::kNone},
};

constexpr DISPID kNotify = 1, kCalls = 2;

class StandIn final : public UntypedDispatch<IObjectSafety, IOleObject, IPersistPropertyBag>,
                      public MessageHandler {
 public:
  explicit StandIn(Safety safety) : safety_(safety) {}
  ~StandIn() override {
    if (window_) DestroyWindow(window_);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) return Hand(static_cast<IDispatch*>(this), object);
    if (iid == IID_IObjectSafety && safety_ != Safety::kNone) return Hand(static_cast<IObjectSafety*>(this), object);
    if (iid == IID_IOleObject) return Hand(static_cast<IOleObject*>(this), object);
    if (iid == IID_IPersistPropertyBag) return Hand(static_cast<IPersistPropertyBag*>(this), object);
    *object = nullptr;
    return E_NOINTERFACE;
  }

  // IDispatch by name
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    const OleStringView name = count == 1 ? names[0] : L"";
    ids[0] = name == L"Notify" ? kNotify : name == L"Calls" ? kCalls : DISPID_UNKNOWN;
    return ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (id == kCalls) {
      if (result) {
        result->vt = VT_BSTR;
        result->bstrVal = BStr(calls_).Detach();
      }
      return S_OK;
    }
    if (id != kNotify) return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
    if (!window_) return E_UNEXPECTED;
    Variant action, reader;
    if (FAILED(VariantChangeType(&action, &params->rgvarg[1], 0, VT_BSTR)) ||
        FAILED(VariantChangeType(&reader, &params->rgvarg[0], 0, VT_BSTR))) {
      return DISP_E_TYPEMISMATCH;
    }
    auto* record = new DevEventRecord{};
    ToAnsi(OleStringView(action.bstrVal)).copy(record->szAction, sizeof record->szAction - 1);
    ToAnsi(OleStringView(reader.bstrVal)).copy(record->szReaderName, sizeof record->szReaderName - 1);
    if (!PostMessageW(window_, varkel::WM_DEVCHANGE, reinterpret_cast<WPARAM>(record), 0)) delete record;
    return S_OK;
  }

  // The control's window.
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != varkel::WM_DEVCHANGE) return DefWindowProcW(window_, message, wParam, lParam);
    return varkel::OnDevChange(site_.Get(), reinterpret_cast<DevEventRecord*>(wParam));
  }

  // IObjectSafety
  HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override {
    *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    if (iid == IID_IPersistPropertyBag && safety_ == Safety::kUnsafeForData) {
      *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    }
    *enabled = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD options) override {
    const bool forScripting = iid == IID_IDispatch;
    Log(std::wstring(L"SetInterfaceSafetyOptions(") + (forScripting ? L"IDispatch" : L"IPersistPropertyBag") +
        L", " + std::to_wstring(mask) + L", " + std::to_wstring(options) + L")");
    if (forScripting) return safety_ != Safety::kUnsafeForScripting && mask == 1 && options == 1 ? S_OK : E_FAIL;
    return iid == IID_IPersistPropertyBag && safety_ != Safety::kUnsafeForData && mask == 2 && options == 2 ? S_OK
                                                                                                          : E_FAIL;
  }

  // IOleObject: the site, the status; the rest is not needed on a page.
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override {
    Log(site ? L"SetClientSite" : L"SetClientSite(null)");
    site_ = ComPtr<IOleClientSite>::Share(site);
    if (site && !window_) window_ = CreateMessageWindow(this, varkel::DiscardDevChange);
    if (!site && window_) DestroyWindow(std::exchange(window_, nullptr));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override {
    *site = ComPtr<IOleClientSite>(site_).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* status) override {
    *status = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INVISIBLEATRUNTIME;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close(DWORD) override {
    Log(L"Close");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // IPersistPropertyBag
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InitNew() override {
    Log(L"InitNew");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Load(IPropertyBag*, IErrorLog*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

 private:
  void Log(const std::wstring& call) { calls_ += (calls_.empty() ? L"" : L", ") + call; }

  const Safety safety_;
  ComPtr<IOleClientSite> site_;
  HWND window_ = nullptr;
  std::wstring calls_;
};

class Factory final : public ComObject<IClassFactory> {
 public:
  explicit Factory(Safety safety) : safety_(safety) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    const ComPtr<IDispatch> control = ComPtr<IDispatch>::Adopt(new StandIn(safety_));
    return control->QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  const Safety safety_;
};

}  // namespace

STDAPI DllGetClassObject(REFCLSID id, REFIID iid, LPVOID* object) {
  *object = nullptr;
  for (const StandInClass& standIn : kClasses) {
    if (standIn.id != id) continue;
    const ComPtr<IClassFactory> factory = ComPtr<IClassFactory>::Adopt(new Factory(standIn.safety));
    return factory->QueryInterface(iid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Each class in process, on the page's thread.
STDAPI DllRegisterServer() {
  wchar_t path[MAX_PATH];
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&DllRegisterServer), &self);
  const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return SELFREG_E_CLASS;
  for (const StandInClass& standIn : kClasses) {
    wchar_t key[64] = L"CLSID\\";
    StringFromGUID2(standIn.id, key + 6, 40);
    std::wcscat(key, L"\\InprocServer32");
    const auto size = [](const wchar_t* text) { return static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t)); };
    if (RegSetKeyValueW(HKEY_CLASSES_ROOT, key, nullptr, REG_SZ, path, size(path)) != ERROR_SUCCESS ||
        RegSetKeyValueW(HKEY_CLASSES_ROOT, key, L"ThreadingModel", REG_SZ, L"Apartment", size(L"Apartment")) !=
            ERROR_SUCCESS) {
      return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

// Loaded for the process: its windows' procedure is here.
STDAPI DllCanUnloadNow() {
  return S_FALSE;
}
