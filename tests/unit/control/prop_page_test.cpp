// The property page: dialog 200 and how a container reaches it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/exports.h"
#include "control/identifiers.h"
#include "control/prop_page.h"
#include "control/varkel_ctrl.h"

namespace varkel {
namespace {

TEST(PropPage, Dialog200IsTheOneLineOfText) {
  const DialogTemplate& d = PropPageDialog();
  // A child style, because the page is placed inside a window that the container owns.
  EXPECT_EQ(d.style, DS_SETFONT | WS_CHILD);
  EXPECT_EQ(d.cx, 250);
  EXPECT_EQ(d.cy, 62);
  EXPECT_EQ(std::u16string(d.title), u"");
  EXPECT_EQ(std::u16string(d.font), u"MS Shell Dlg");
  EXPECT_EQ(d.pointSize, 8);
  ASSERT_EQ(d.items.size(), 1u);
  const DialogItem& text = d.items[0];
  EXPECT_EQ(text.style, SS_LEFT | WS_VISIBLE | WS_GROUP);
  EXPECT_EQ(text.id, -1);
  EXPECT_EQ(std::u16string(text.className), u"STATIC");
  // In dialog units the text ends at 7 + 229 = 236 across and 25 + 16 = 41 down, inside the 250 by
  // 62 page.
  EXPECT_EQ((std::vector<int>{text.x, text.y, text.cx, text.cy}),
            (std::vector<int>{7, 25, 229, 16}));
  EXPECT_EQ(std::u16string(text.text),
            u"TODO: Place controls to manipulate properties of Varkel Control on this dialog.");
}

TEST(PropPage, ThePropertiesVerbShowsThePageOnce) {
  struct Shown {
    std::u16string caption;
    // The address is kept, not a copy, so the test can check that the verb shows the very template
    // PropPageDialog() returns.
    const DialogTemplate* dialog;
  };
  std::vector<Shown> shown;
  // The sink stands in for showing a window: the verb hands it the caption and template, and the
  // test records them.
  const PropertyPageSink old =
      SetPropertyPageSink([&](LPCOLESTR caption, const DialogTemplate& dialog) {
        shown.push_back({caption, &dialog});
      });

  ComPtr<IOleObject> control;
  ASSERT_EQ(CVarkelCtrl::CreateInstance(nullptr, IID_IOleObject, control.PutVoid()), S_OK);
  EXPECT_EQ(control->DoVerb(OLEIVERB_PROPERTIES), S_OK);
  // The lambda refers to the local vector, so the former sink is put back before the ASSERT below
  // can leave the test.
  SetPropertyPageSink(old);

  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, u"");
  EXPECT_EQ(shown[0].dialog, &PropPageDialog());
}

TEST(PropPage, ComesFromItsOwnClassFactory) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_VarkelPropPage, IID_IClassFactory, factory.PutVoid()), S_OK);
  ComPtr<IPropertyPage> page;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, page.PutVoid()), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // a live page keeps the module

  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"");
  // The reported size is the template's cx and cy.
  EXPECT_EQ(info.size.cx, 250);
  EXPECT_EQ(info.size.cy, 62);
  // The title was allocated for the caller, who frees it.
  CoTaskMemFree(info.pszTitle);

  // A count of 1 without an array is refused.
  EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);
  ComPtr<IUnknown> none;
  EXPECT_EQ(page->QueryInterface(IID_IDispatch, none.PutVoid()), E_NOINTERFACE);
  // With the page released the module may unload, although the factory is still held.
  page.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace varkel
