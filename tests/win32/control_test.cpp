// Varkel.dll in a container of ours on real OLE: created from its program
// identifier once registered (control_test.sh registers it), embedded with
// OleCreate, activated, drawn, saved and loaded, its Properties verb shown;
// and, loaded from a folder of its own, its load-failure message box and the
// monitor's message reaching its window.
#include "control/identifiers.h"
#include "platform/com.h"
#include "platform/com_ptr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using varkel::CLSID_Varkel;
using varkel::DIID__DVarkel;
using varkel::DIID__DVarkelEvents;

class Ole : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(OleInitialize(nullptr), S_OK); }
  void TearDown() override { OleUninitialize(); }
};

// Holds the references a test hands out; the test outlives them all.
template <class... Interfaces>
class StackObject : public Interfaces... {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// A container's site: in-place capable, with a service provider that
// records what is asked of it and on which thread.
class Site final : public StackObject<IOleClientSite, IOleInPlaceSite, IServiceProvider> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IOleClientSite) {
      *object = static_cast<IOleClientSite*>(this);
    } else if (riid == IID_IOleInPlaceSite || riid == IID_IOleWindow) {
      *object = static_cast<IOleInPlaceSite*>(this);
    } else if (riid == IID_IServiceProvider) {
      *object = static_cast<IServiceProvider*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
    *moniker = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
    *container = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }
  // IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    *window = GetDesktopWindow();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override {
    ++activations;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                             LPRECT, LPRECT, LPOLEINPLACEFRAMEINFO) override {
    *frame = nullptr;
    *doc = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override {
    ++deactivations;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }
  // IServiceProvider: nothing is offered.
  HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID, void** object) override {
    services.push_back(service);
    serviceThread = GetCurrentThreadId();
    *object = nullptr;
    return E_NOINTERFACE;
  }

  int activations = 0;
  int deactivations = 0;
  std::vector<GUID> services;
  DWORD serviceThread = 0;
};

class Sink final : public StackObject<IDispatch> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
};

template <class T>
ComPtr<T> Query(IUnknown* object, REFIID iid) {
  return ComPtr<IUnknown>::Share(object).TryQuery<T>(iid);
}

// A method called by name, its string result.
std::wstring Call(IDispatch* control, const wchar_t* method, std::vector<VARIANT> args = {}) {
  LPOLESTR name = const_cast<LPOLESTR>(method);
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(control->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id))) return L"?";
  DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  Variant result;
  if (FAILED(control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                             nullptr, nullptr)) ||
      result.vt != VT_BSTR) {
    return L"?";
  }
  return result.bstrVal;
}

ComPtr<IStorage> NewStorage() {
  ComPtr<ILockBytes> bytes;
  ComPtr<IStorage> storage;
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Put()))) return nullptr;
  StgCreateDocfileOnILockBytes(bytes.Get(),
                               STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                               storage.Put());
  return storage;
}

HWND ControlWindow() {
  return FindWindowExW(HWND_MESSAGE, nullptr, L"VarkelMessageWindow", nullptr);
}

// Registered (control_test.sh): the class is found from its program identifier.

TEST_F(Ole, ScriptsTheControlFromItsProgramIdentifier) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(L"VARKEL.VarkelCtrl.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Varkel);
  ComPtr<IDispatch> control;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control.PutVoid()),
            S_OK);
  LPOLESTR name = const_cast<LPOLESTR>(L"getlibversion");
  DISPID id = 0;
  ASSERT_EQ(control->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  EXPECT_EQ(id, 12);
  EXPECT_EQ(Call(control.Get(), L"GetLibVersion"), L"1.0.0.3");
  // Argument count and coercion are the automation layer's.
  VARIANT one;
  one.vt = VT_I4;
  one.lVal = 1;
  DISPPARAMS extra{&one, nullptr, 1, 0};
  Variant result;
  EXPECT_EQ(control->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &extra, &result, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(control->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, DIID__DVarkel);
  EXPECT_EQ(attr->cFuncs, 12);
  info->ReleaseTypeAttr(attr);
}

TEST_F(Ole, IsEmbeddedActivatedInPlaceAndClosed) {
  Site site;
  ComPtr<IStorage> storage = NewStorage();
  ASSERT_TRUE(storage);
  EXPECT_EQ(ControlWindow(), nullptr) << "no control yet";
  ComPtr<IOleObject> object;
  ASSERT_EQ(OleCreate(CLSID_Varkel, IID_IOleObject, OLERENDER_NONE, nullptr, &site, storage.Get(),
                      object.PutVoid()),
            S_OK);
  ComPtr<IOleClientSite> given;
  ASSERT_EQ(object->GetClientSite(given.Put()), S_OK);
  EXPECT_EQ(given.Get(), static_cast<IOleClientSite*>(&site)) << "set first, as its status asks";
  EXPECT_NE(ControlWindow(), nullptr) << "its window comes with the site";
  DWORD status = 0;
  ASSERT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
  EXPECT_EQ(status, 0x20591u);
  LPOLESTR type = nullptr;
  ASSERT_EQ(object->GetUserType(USERCLASSTYPE_FULL, &type), S_OK);
  EXPECT_STREQ(type, L"Varkel Control");
  CoTaskMemFree(type);

  RECT bounds{0, 0, 40, 30};
  EXPECT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, GetDesktopWindow(), &bounds),
            S_OK);
  EXPECT_EQ(site.activations, 1);
  auto inPlace = Query<IOleInPlaceObject>(object.Get(), IID_IOleInPlaceObject);
  ASSERT_TRUE(inPlace);
  EXPECT_EQ(inPlace->SetObjectRects(&bounds, &bounds), S_OK);
  auto control = Query<IOleControl>(object.Get(), IID_IOleControl);
  ASSERT_TRUE(control);
  CONTROLINFO info{};
  info.cb = sizeof info;
  EXPECT_EQ(control->GetControlInfo(&info), S_OK);
  EXPECT_EQ(info.cAccel, 0);
  EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
  EXPECT_EQ(site.deactivations, 1);
  EXPECT_EQ(object->SetClientSite(nullptr), S_OK);
  EXPECT_EQ(ControlWindow(), nullptr) << "its window goes with the site";
}

TEST_F(Ole, SavesItsVersionAndLoadsFromTheStorage) {
  Site site;
  ComPtr<IStorage> storage = NewStorage();
  ComPtr<IOleObject> object;
  ASSERT_EQ(OleCreate(CLSID_Varkel, IID_IOleObject, OLERENDER_NONE, nullptr, &site, storage.Get(),
                      object.PutVoid()),
            S_OK);
  auto persist = Query<IPersistStorage>(object.Get(), IID_IPersistStorage);
  ASSERT_EQ(OleSave(persist.Get(), storage.Get(), TRUE), S_OK);
  ComPtr<IStream> contents;
  ASSERT_EQ(storage->OpenStream(L"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                contents.Put()),
            S_OK);
  DWORD version = 0;
  ULONG read = 0;
  ASSERT_EQ(contents->Read(&version, sizeof version, &read), S_OK);
  EXPECT_EQ(version, 0x00010000u);
  contents.Reset();
  ComPtr<IOleObject> loaded;
  EXPECT_EQ(OleLoad(storage.Get(), IID_IOleObject, &site, loaded.PutVoid()), S_OK);
  // A storage without the control's stream is refused.
  ComPtr<IStorage> empty = NewStorage();
  ASSERT_EQ(WriteClassStg(empty.Get(), CLSID_Varkel), S_OK);
  EXPECT_NE(Query<IPersistStorage>(loaded.Get(), IID_IPersistStorage)->Load(empty.Get()), S_OK);
}

TEST_F(Ole, DrawsAWhiteSquareWithAnInscribedEllipse) {
  ComPtr<IViewObject2> view;
  ASSERT_EQ(CoCreateInstance(CLSID_Varkel, nullptr, CLSCTX_INPROC_SERVER, IID_IViewObject2,
                             view.PutVoid()),
            S_OK);
  constexpr int kWidth = 40, kHeight = 30;
  BITMAPINFO format{};
  format.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_TRUE(bitmap && bits);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  auto* pixels = static_cast<uint32_t*>(bits);
  std::fill(pixels, pixels + kWidth * kHeight, 0x123456u);
  RECTL bounds{0, 0, kWidth, kHeight};
  ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr,
                       nullptr, 0),
            S_OK);
  GdiFlush();
  const auto at = [&](int x, int y) { return pixels[y * kWidth + x] & 0xFFFFFFu; };
  EXPECT_EQ(at(0, 0), 0xFFFFFFu) << "filled white";
  EXPECT_EQ(at(kWidth - 1, kHeight - 1), 0xFFFFFFu);
  EXPECT_EQ(at(kWidth / 2, kHeight / 2), 0xFFFFFFu) << "the ellipse's white brush";
  bool outlined = false;
  for (int x = kWidth / 2 - 2; x <= kWidth / 2 + 2; ++x) outlined |= at(x, 0) == 0;
  EXPECT_TRUE(outlined) << "the black pen at the top of the ellipse";
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, &bounds, nullptr,
                       nullptr, 0),
            E_INVALIDARG);
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

TEST_F(Ole, GivesItsClassInfoAndAConnectionPointForItsEvents) {
  ComPtr<IProvideClassInfo2> info;
  ASSERT_EQ(CoCreateInstance(CLSID_Varkel, nullptr, CLSCTX_INPROC_SERVER, IID_IProvideClassInfo2,
                             info.PutVoid()),
            S_OK);
  GUID events{};
  ASSERT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
  EXPECT_EQ(events, DIID__DVarkelEvents);
  ComPtr<ITypeInfo> coclass;
  ASSERT_EQ(info->GetClassInfo(coclass.Put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, CLSID_Varkel);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  coclass->ReleaseTypeAttr(attr);

  auto points = Query<IConnectionPointContainer>(info.Get(), IID_IConnectionPointContainer);
  ASSERT_TRUE(points);
  ComPtr<IConnectionPoint> point;
  EXPECT_EQ(points->FindConnectionPoint(IID_IPropertyNotifySink, point.Put()),
            CONNECT_E_NOCONNECTION);
  ASSERT_EQ(points->FindConnectionPoint(DIID__DVarkelEvents, point.Put()), S_OK);
  Sink sink;
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
  ComPtr<IEnumConnectionPoints> all;
  ASSERT_EQ(points->EnumConnectionPoints(all.Put()), S_OK);
  IConnectionPoint* listed[2] = {};
  ULONG fetched = 0;
  EXPECT_EQ(all->Next(2, listed, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  IID iid{};
  listed[0]->GetConnectionInterface(&iid);
  EXPECT_EQ(iid, DIID__DVarkelEvents);
  listed[0]->Release();
}

TEST_F(Ole, AnswersTheBrowsersSafetyQuestions) {
  ComPtr<IObjectSafety> safety;
  ASSERT_EQ(CoCreateInstance(CLSID_Varkel, nullptr, CLSCTX_INPROC_SERVER, IID_IObjectSafety,
                             safety.PutVoid()),
            S_OK);
  struct Case {
    const IID& iid;
    HRESULT hr;
    DWORD enabled;
  } cases[] = {{IID_IDispatch, S_OK, INTERFACESAFE_FOR_UNTRUSTED_CALLER},
               {IID_IPersistStreamInit, S_OK, INTERFACESAFE_FOR_UNTRUSTED_DATA},
               {IID_IPersistPropertyBag, S_OK, INTERFACESAFE_FOR_UNTRUSTED_DATA},
               {IID_IOleInPlaceObject, E_NOINTERFACE, 0},
               {IID_IViewObject2, E_NOINTERFACE, 0}};
  for (const Case& c : cases) {
    DWORD supported = 0, enabled = 9;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(c.iid, &supported, &enabled), c.hr);
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(enabled, c.enabled);
  }
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 1), S_OK);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), E_FAIL);
}

// The top-level window of this process that holds a window with text, or null.
struct Found {
  const wchar_t* text;
  HWND top = nullptr;
};

BOOL CALLBACK FindChild(HWND window, LPARAM parameter) {
  auto* found = reinterpret_cast<Found*>(parameter);
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  if (wcscmp(text, found->text) != 0) return TRUE;
  found->top = GetAncestor(window, GA_ROOT);
  return FALSE;
}

BOOL CALLBACK FindTop(HWND window, LPARAM parameter) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId()) EnumChildWindows(window, &FindChild, parameter);
  return reinterpret_cast<Found*>(parameter)->top == nullptr;
}

// Under X (control_test.sh runs under Xvfb): the frame is modal, so another
// thread finds dialog 200's text in it and closes it.
TEST_F(Ole, ShowsDialog200ThroughThePropertiesVerb) {
  Site site;
  ComPtr<IOleObject> object;
  ASSERT_EQ(CoCreateInstance(CLSID_Varkel, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                             object.PutVoid()),
            S_OK);
  ASSERT_EQ(object->SetClientSite(&site), S_OK);
  std::wstring caption;
  std::thread closer([&] {
    Found found{L"TODO: Place controls to manipulate properties of Varkel Control on this dialog."};
    for (int tries = 0; tries < 600 && !found.top; ++tries) {
      Sleep(50);
      EnumWindows(&FindTop, reinterpret_cast<LPARAM>(&found));
    }
    if (!found.top) return;
    wchar_t text[256] = {};
    GetWindowTextW(found.top, text, 256);
    caption = text;
    PostMessageW(found.top, WM_COMMAND, IDCANCEL, 0);
  });
  const HRESULT hr = object->DoVerb(OLEIVERB_PROPERTIES, nullptr, &site, 0, nullptr, nullptr);
  closer.join();
  EXPECT_EQ(hr, S_OK);
  EXPECT_NE(caption.find(L"Varkel Control"), std::wstring::npos) << "frame caption: " << caption.c_str();
  object->SetClientSite(nullptr);
}

// Loaded by path from the folder of this program (control_test.sh copies
// the two there), not through the registry.
class Loaded : public Ole {
 protected:
  static std::wstring Beside(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
  }
  void Load() {
    module_ = LoadLibraryW(Beside(L"Varkel.dll").c_str());
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  ComPtr<IDispatch> Create() {
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void (*)()>(GetProcAddress(module_, "DllGetClassObject")));
    ComPtr<IClassFactory> factory;
    ComPtr<IDispatch> control;
    if (get && SUCCEEDED(get(CLSID_Varkel, IID_IClassFactory, factory.PutVoid()))) {
      factory->CreateInstance(nullptr, IID_IDispatch, control.PutVoid());
    }
    return control;
  }
  // The control stays loaded: a monitor thread may hold it.
  HMODULE module_ = nullptr;
};

// The message boxes of this thread, answered as they open.
std::vector<std::wstring> g_boxes;
std::vector<HWND> g_answered;

LRESULT CALLBACK AnswerBoxes(int code, WPARAM wParam, LPARAM lParam) {
  const auto box = reinterpret_cast<HWND>(wParam);
  wchar_t kind[16] = {};
  if (code == HCBT_ACTIVATE && GetClassNameW(box, kind, 16) && wcscmp(kind, L"#32770") == 0 &&
      std::find(g_answered.begin(), g_answered.end(), box) == g_answered.end()) {
    g_answered.push_back(box);
    wchar_t caption[64] = {}, text[256] = {};
    GetWindowTextW(box, caption, 64);
    GetDlgItemTextW(box, 0xFFFF, text, 256);  // a message box's text
    g_boxes.push_back(std::wstring(caption) + L": " + text);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Alone in its folder: no Ombrel.dll to be found.
TEST_F(Loaded, LoadFailureShowsItsMessageBoxAndTheControlStillAnswers) {
  HHOOK hook = SetWindowsHookExW(WH_CBT, &AnswerBoxes, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  Load();
  UnhookWindowsHookEx(hook);
  EXPECT_EQ(g_boxes, std::vector<std::wstring>{L"Error: Load PellCommand dll file failed."});
  ComPtr<IDispatch> control = Create();
  ASSERT_TRUE(control);
  EXPECT_EQ(Call(control.Get(), L"GetLibVersion"), L"1.0.0.3");
}

// Beside a device library whose waits return the insertions this test makes.
TEST_F(Loaded, MonitorsEventReachesTheControlsWindowOnItsThread) {
  Load();
  ComPtr<IDispatch> control = Create();
  ASSERT_TRUE(control);
  Site site;
  ASSERT_EQ(Query<IOleObject>(control.Get(), IID_IOleObject)->SetClientSite(&site), S_OK);
  VARIANT reserved;
  reserved.vt = VT_BSTR;
  reserved.bstrVal = nullptr;
  ASSERT_EQ(Call(control.Get(), L"StartMonitor", {reserved}), L"");
  using Insert = void (*)(const char*);
  auto insert = reinterpret_cast<Insert>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"Ombrel.dll"), "TestInsertKey")));
  ASSERT_NE(insert, nullptr) << "the test's device library is loaded";
  insert("Test Reader 0");
  // The posted message is handled by this thread's message loop, which walks
  // from the site towards the page.
  for (int turns = 0; turns < 600 && site.services.empty(); ++turns) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  ASSERT_FALSE(site.services.empty());
  EXPECT_EQ(site.services[0], SID_STopLevelBrowser);
  EXPECT_EQ(site.serviceThread, GetCurrentThreadId());
  Query<IOleObject>(control.Get(), IID_IOleObject)->SetClientSite(nullptr);
}

}  // namespace
