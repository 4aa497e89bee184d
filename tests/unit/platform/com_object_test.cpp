// QueryInterface as ComObject answers it from its list of interfaces.
#include "platform/com_object.h"

#include <gtest/gtest.h>

namespace {

// Lists three interfaces so that the first, a middle one and the last can each be asked for.
class SiteObject final : public ComObject<IOleClientSite, IServiceProvider, IOleInPlaceObject> {
 public:
  HRESULT QueryService(REFGUID, REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
};

TEST(ComObject, AnswersEachListedInterfaceAndIUnknownAsTheFirst) {
  auto* object = new SiteObject;
  // Each base has its own IUnknown, so a direct conversion would be ambiguous; COM identity needs
  // the same pointer for every IUnknown query.
  IUnknown* const first = static_cast<IOleClientSite*>(object);
  const struct {
    const char* name;
    const IID& iid;
    IUnknown* expected;  // null: E_NOINTERFACE
  } cases[] = {
      {"IUnknown", IID_IUnknown, first},
      {"the first", IID_IOleClientSite, first},
      {"the second", IID_IServiceProvider, static_cast<IServiceProvider*>(object)},
      {"the last", IID_IOleInPlaceObject, static_cast<IOleInPlaceObject*>(object)},
      {"a base it is not listed as", IID_IDispatch, nullptr},
      {"one not listed", IID_IOleObject, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Not null, so a refusal must clear it to pass.
    void* got = reinterpret_cast<void*>(1);
    if (c.expected) {
      ASSERT_EQ(object->QueryInterface(c.iid, &got), S_OK);
      EXPECT_EQ(got, c.expected);
      // The object starts at one reference and the answer makes two, so this returns to one for
      // the next case.
      EXPECT_EQ(object->Release(), 1u) << "the answer holds a reference of its own";
    } else {
      EXPECT_EQ(object->QueryInterface(c.iid, &got), E_NOINTERFACE);
      EXPECT_EQ(got, nullptr);
    }
  }
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(object->Release(), 0u);
}

}  // namespace
