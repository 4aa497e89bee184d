// The object model as the control walks it at an insertion: client site ->
// top-level browser -> web browser -> document -> script object.
#include "host/page/page_object_model.h"
#include "host/variant_json.h"

#include <gtest/gtest.h>

#include <vector>

namespace varkel::host {
namespace {

namespace json = boost::json;

// Walks the host's object model through its COM interfaces as a control would, and checks what
// reaches the page at the far end. MakeClientSite gives the entry point, ScriptOf goes from there
// to the script object, and CallByName looks up a function and invokes it. The call passes through
// a PageScriptLink to this recorder, which keeps names and arguments in order. Detaching the link
// cuts the path while the COM objects live on. The last test covers the conversion of single
// arguments to JSON.
struct RecordingScript : PageScript {
  void CallPageFunction(std::string_view name, json::array args) override {
    calls.push_back({std::string(name), std::move(args)});
  }
  std::vector<std::pair<std::string, json::array>> calls;
};

// The walk of the insertion handler, step by step; null where it stops.
ComPtr<IDispatch> ScriptOf(IOleClientSite* site) {
  ComPtr<IServiceProvider> provider;
  if (FAILED(site->QueryInterface(IID_IServiceProvider, provider.PutVoid()))) return {};
  ComPtr<IServiceProvider> topLevel;
  // The first provider is asked only for the top-level browser, as another service provider. The
  // web browser has to be requested from that second one, since the site's own provider refuses
  // it.
  if (FAILED(
          provider->QueryService(SID_STopLevelBrowser, IID_IServiceProvider, topLevel.PutVoid()))) {
    return {};
  }
  ComPtr<IWebBrowser2> browser;
  if (FAILED(topLevel->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2, browser.PutVoid()))) {
    return {};
  }
  ComPtr<IDispatch> documentDispatch;
  if (FAILED(browser->get_Document(documentDispatch.Put()))) return {};
  ComPtr<IHTMLDocument> document;
  // The document arrives as a bare IDispatch, and the script is reached through IHTMLDocument,
  // hence the extra query.
  if (FAILED(documentDispatch->QueryInterface(IID_IHTMLDocument, document.PutVoid()))) return {};
  ComPtr<IDispatch> script;
  if (FAILED(document->get_Script(script.Put()))) return {};
  return script;
}

// The arguments must come last first, as DISPPARAMS holds them. The vector contains plain VARIANT
// copies that share their strings with the caller's, and nothing here frees them, so the caller
// keeps ownership.
HRESULT CallByName(IDispatch* script, const char16_t* name, std::vector<VARIANT> lastFirst) {
  // GetIDsOfNames takes pointers to writable text, so the constant name is copied first.
  std::u16string copy = name;
  LPOLESTR names[] = {copy.data()};
  DISPID dispid = 0;
  HRESULT hr = script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &dispid);
  if (FAILED(hr)) return hr;
  DISPPARAMS params{lastFirst.data(), nullptr, static_cast<UINT>(lastFirst.size()), 0};
  Variant result;
  return script->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
}

// The string is newly allocated and belongs to whoever takes the VARIANT.
VARIANT Text(const char16_t* text) {
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

class PageObjectModelTest : public ::testing::Test {
 protected:
  // Declared before the link, which holds a plain pointer to it, so the recorder is built first
  // and destroyed last.
  RecordingScript page_;
  std::shared_ptr<PageScriptLink> link_ = std::make_shared<PageScriptLink>(&page_);
  ComPtr<IOleClientSite> site_ = MakeClientSite(link_);
};

TEST_F(PageObjectModelTest, ThePageFunctionGetsItsArgumentsInCallOrder) {
  auto script = ScriptOf(site_.Get());
  ASSERT_TRUE(script);
  // The dispatch convention: slot 0 holds the last argument.
  Variant reader, action;
  static_cast<VARIANT&>(reader) = Text(u"Reader 0");
  static_cast<VARIANT&>(action) = Text(u"insert");
  // The reader goes in slot 0 and the action in slot 1, and the page sees them the other way
  // round: action, then reader.
  EXPECT_EQ(CallByName(script.Get(), u"DevChangeEvent", {reader, action}), S_OK);
  ASSERT_EQ(page_.calls.size(), 1u);
  EXPECT_EQ(page_.calls[0].first, "DevChangeEvent");
  EXPECT_EQ(page_.calls[0].second, (json::array{"insert", "Reader 0"}));
}

TEST_F(PageObjectModelTest, UnknownNamesAndMembersAreRefused) {
  auto script = ScriptOf(site_.Get());
  ASSERT_TRUE(script);
  // Script names are case-sensitive.
  EXPECT_EQ(CallByName(script.Get(), u"devchangeevent", {}), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(CallByName(script.Get(), u"alert", {}), DISP_E_UNKNOWNNAME);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Invoked directly, because CallByName would already stop at the name lookup and never reach the
  // check of the identifier.
  EXPECT_EQ(script->Invoke(42, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_TRUE(page_.calls.empty());
}

TEST_F(PageObjectModelTest, OnlyTheBrowserServicesAreOffered) {
  ComPtr<IServiceProvider> provider;
  ASSERT_EQ(site_->QueryInterface(IID_IServiceProvider, provider.PutVoid()), S_OK);
  ComPtr<IUnknown> other;
  // The same request succeeds on the top-level browser in ScriptOf. Here it must fail and leave
  // the output pointer null.
  EXPECT_EQ(provider->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2, other.PutVoid()),
            E_NOINTERFACE);
  EXPECT_FALSE(other);
  ComPtr<IServiceProvider> topLevel;
  ASSERT_EQ(provider->QueryService(SID_STopLevelBrowser, IID_IServiceProvider, topLevel.PutVoid()),
            S_OK);
  EXPECT_EQ(topLevel->QueryService(SID_STopLevelBrowser, IID_IServiceProvider, other.PutVoid()),
            E_NOINTERFACE);
}

TEST_F(PageObjectModelTest, AClosedPageIsReachedNoMore) {
  auto script = ScriptOf(site_.Get());
  ASSERT_TRUE(script);
  // The script pointer was taken before the page closed and is still held. A call through it must
  // then return an error and leave the recorder untouched.
  link_->Detach();
  Variant reader, action;
  static_cast<VARIANT&>(reader) = Text(u"Reader 0");
  static_cast<VARIANT&>(action) = Text(u"remove");
  EXPECT_EQ(CallByName(script.Get(), u"DevChangeEvent", {reader, action}), E_UNEXPECTED);
  EXPECT_TRUE(page_.calls.empty());
}

// Numbers and booleans become plain JSON values. A null string and an empty variant have no plain
// form that tells them apart, so they are written as objects with a type tag.
TEST(VariantToJsonTest, PageArgumentsKeepTheirType) {
  Variant absent;
  absent.vt = VT_BSTR;
  absent.bstrVal = nullptr;
  Variant empty;
  Variant number;
  number.vt = VT_I4;
  number.lVal = -3;
  Variant flag;
  flag.vt = VT_BOOL;
  flag.boolVal = VARIANT_TRUE;
  json::value out;
  ASSERT_TRUE(VariantToJson(absent, &out));
  EXPECT_EQ(out, json::parse(R"({"vt":"BSTR","value":null})"));
  ASSERT_TRUE(VariantToJson(empty, &out));
  EXPECT_EQ(out, json::parse(R"({"vt":"EMPTY"})"));
  ASSERT_TRUE(VariantToJson(number, &out));
  EXPECT_EQ(out, json::value(-3));
  ASSERT_TRUE(VariantToJson(flag, &out));
  EXPECT_EQ(out, json::value(true));
  // An object pointer has no JSON form, so the conversion reports failure even for a null one.
  Variant object;
  object.vt = VT_UNKNOWN;
  object.punkVal = nullptr;
  EXPECT_FALSE(VariantToJson(object, &out));
}

}  // namespace
}  // namespace varkel::host
