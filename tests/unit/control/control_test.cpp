// The control object: identity, window, drawing, factories.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control/exports.h"
#include "control/identifiers.h"
#include "control/varkel_ctrl.h"

namespace varkel {
namespace {

// The EXPECT does not end the test on failure; the caller then gets whatever pointer creation
// left.
ComPtr<IUnknown> NewControl() {
  ComPtr<IUnknown> control;
  EXPECT_EQ(CVarkelCtrl::CreateInstance(nullptr, IID_IUnknown, control.PutVoid()), S_OK);
  return control;
}

template <class T>
ComPtr<T> Query(IUnknown* object, REFIID riid) {
  ComPtr<T> p;
  EXPECT_EQ(object->QueryInterface(riid, p.PutVoid()), S_OK);
  return p;
}

// COM requires that asking any interface of an object for IUnknown gives the same pointer, so each
// one is led back and compared with the first.
TEST(Control, ExposesItsInterfacesWithOneIdentity) {
  auto control = NewControl();
  for (const IID& iid : {IID_IDispatch, DIID__DVarkel, IID_IOleObject, IID_IOleInPlaceObject,
                         IID_IPersistStreamInit, IID_IPersistPropertyBag, IID_IPersistStorage,
                         IID_IPersistMemory, IID_ISpecifyPropertyPages, IID_IObjectSafety}) {
    ComPtr<IUnknown> p;
    ASSERT_EQ(control->QueryInterface(iid, p.PutVoid()), S_OK);
    ComPtr<IUnknown> back;
    ASSERT_EQ(p->QueryInterface(IID_IUnknown, back.PutVoid()), S_OK);
    EXPECT_EQ(back.Get(), control.Get());
  }
  ComPtr<IUnknown> none;
  EXPECT_EQ(control->QueryInterface(IID_IClassFactory, none.PutVoid()), E_NOINTERFACE);
  // A refused query must also null the out pointer, or a caller could release a stray one.
  EXPECT_EQ(none.Get(), nullptr);
}

// An empty client site: the control only needs one to make its window.
class Site final : public IOleClientSite {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IOleClientSite) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // The site lives on the stack, so reaching zero deletes nothing.
  ULONG Release() override { return --refs; }
  // The count starts at 1 for the test itself. Finding 1 again at the end shows that the control
  // gave back every reference it took.
  ULONG refs = 1;
};

TEST(Control, HasAWindowExactlyWhileItHasAClientSite) {
  Apartment apartment;
  auto control = NewControl();
  auto object = Query<IOleObject>(control.Get(), IID_IOleObject);
  // The raw pointer holds no reference; it stays valid because control and object keep the
  // instance alive.
  auto* ctrl = static_cast<CVarkelCtrl*>(object.Get());
  EXPECT_EQ(ctrl->Window(), nullptr);

  Site site;
  ASSERT_EQ(object->SetClientSite(&site), S_OK);
  ASSERT_NE(ctrl->Window(), nullptr);
  EXPECT_TRUE(IsWindow(ctrl->Window()));
  EXPECT_EQ(ctrl->Link()->Post(WM_USER, 0, 0), TRUE);

  // The handle is saved first because Window() answers null once the site is gone, and IsWindow
  // needs the old value.
  HWND window = ctrl->Window();
  ASSERT_EQ(object->SetClientSite(nullptr), S_OK);
  EXPECT_EQ(ctrl->Window(), nullptr);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(ctrl->Link()->Post(WM_USER, 0, 0), FALSE);
  EXPECT_EQ(site.refs, 1u);
}

TEST(Control, LinkOutlivesTheControlAndRefusesPosts) {
  Apartment apartment;
  std::shared_ptr<WindowLink> link;
  Site site;
  {
    // Both pointers go at the closing brace, which destroys the control while its site is still
    // set. Only the shared link survives, and it must refuse posts instead of using a destroyed
    // window.
    auto control = NewControl();
    auto object = Query<IOleObject>(control.Get(), IID_IOleObject);
    object->SetClientSite(&site);
    link = static_cast<CVarkelCtrl*>(object.Get())->Link();
  }
  EXPECT_TRUE(link->Detached());
  EXPECT_EQ(link->Post(WM_USER, 0, 0), FALSE);
  EXPECT_EQ(site.refs, 1u);
}

struct RecordingCanvas final : Canvas {
  void FillRect(const RECT& r, int brush) override { calls.push_back({"fill", r, brush}); }
  // An ellipse takes no brush, so -1 marks the field as unused.
  void Ellipse(const RECT& r) override { calls.push_back({"ellipse", r, -1}); }
  struct Call {
    std::string what;
    RECT bounds;
    int brush;
  };
  std::vector<Call> calls;
};

TEST(Control, DrawsAWhiteFillAndAnInscribedEllipse) {
  auto control = NewControl();
  // The temporary from Query is released at the end of this statement; control keeps the object
  // alive.
  auto* ctrl = static_cast<CVarkelCtrl*>(Query<IOleObject>(control.Get(), IID_IOleObject).Get());
  RecordingCanvas canvas;
  // All four sides differ, so a right edge of 30 cannot have come from another side.
  const RECT bounds{1, 2, 30, 40};
  ctrl->OnDraw(&canvas, bounds);
  ASSERT_EQ(canvas.calls.size(), 2u);
  EXPECT_EQ(canvas.calls[0].what, "fill");
  EXPECT_EQ(canvas.calls[0].brush, WHITE_BRUSH);
  EXPECT_EQ(canvas.calls[1].what, "ellipse");
  EXPECT_EQ(canvas.calls[1].bounds.right, 30);
  ctrl->OnDraw(nullptr, bounds);  // no context: nothing, no crash
}

TEST(Control, NamesItsPropertyPageAndMiscStatus) {
  auto control = NewControl();
  auto pages = Query<ISpecifyPropertyPages>(control.Get(), IID_ISpecifyPropertyPages);
  CAUUID list{};
  ASSERT_EQ(pages->GetPages(&list), S_OK);
  ASSERT_EQ(list.cElems, 1u);
  EXPECT_EQ(list.pElems[0], CLSID_VarkelPropPage);
  // GetPages allocates the array for its caller, who frees it.
  CoTaskMemFree(list.pElems);
  DWORD status = 0;
  EXPECT_EQ(Query<IOleObject>(control.Get(), IID_IOleObject)->GetMiscStatus(1, &status), S_OK);
  // This is 132497 in decimal, the text that registration writes under MiscStatus\1.
  EXPECT_EQ(status, 0x20591u);
}

TEST(Module, HandsOutTheControlFactoryAndKnowsWhenItMayUnload) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_Varkel, IID_IClassFactory, factory.PutVoid()), S_OK);
  ComPtr<IUnknown> none;
  // An interface identifier serves here as a class that the module does not offer.
  EXPECT_EQ(DllGetClassObject(IID_IDispatch, IID_IClassFactory, none.PutVoid()),
            CLASS_E_CLASSNOTAVAILABLE);

  Site outer;
  // Any non-null outer object asks for aggregation, which the factory refuses.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, none.PutVoid()), CLASS_E_NOAGGREGATION);

  // The factory is still held here, so it does not keep the module loaded; live objects and
  // LockServer do. The answer also needs every control from earlier tests to have been released.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  ComPtr<IDispatch> control;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, control.PutVoid()), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  control.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  factory->LockServer(TRUE);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  factory->LockServer(FALSE);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace varkel
