// The page's messages as the host reads them.
#include "host/protocol.h"

#include <gtest/gtest.h>

#include "host/variant_json.h"

namespace varkel::host {
namespace {

namespace json = boost::json;

TEST(ProtocolTest, ReadsCallsByNameAndByDispatchIdentifier) {
  MethodCall call;
  json::value id;
  std::string error;
  ASSERT_TRUE(
      ParseMethodCall(R"({"id":1,"method":"OrvSHA1","args":["abc",3]})", &call, &id, &error))
      << error;
  EXPECT_EQ(call.id, json::value(1));
  // The method is either a name or a DISPID; std::get throws if the parser stored the other kind.
  EXPECT_EQ(std::get<std::u16string>(call.method), u"OrvSHA1");
  EXPECT_EQ(call.args, (json::array{"abc", 3}));

  // The same call object is used again on purpose: without args in the message, those of the first
  // call must not remain.
  ASSERT_TRUE(ParseMethodCall(R"({"id":"a","dispid":9})", &call, &id, &error)) << error;
  EXPECT_EQ(call.id, json::value("a"));
  EXPECT_EQ(std::get<DISPID>(call.method), 9);
  EXPECT_TRUE(call.args.empty());
}

TEST(ProtocolTest, RefusesWhatIsNoCallAndKeepsAUsableId) {
  struct Case {
    const char* text;
    json::value id;  // the id the refusal goes back under
  };
  // The id survives every fault after it, but only as a string or integer at the top level: the 1
  // inside args is passed over for the 8, and the 5 inside x is not used at all. The dispid
  // 4294967296 is 2^32, which cut to 32 bits would become 0, so it must be refused instead.
  const Case cases[] = {
      {"", nullptr},
      {"{", nullptr},
      {"not json", nullptr},
      {"[1,2]", nullptr},
      {"\"text\"", nullptr},
      {R"({"method":"GetLibVersion"})", nullptr},
      {R"({"id":null,"method":"GetLibVersion"})", nullptr},
      {R"({"id":{"x":1},"method":"GetLibVersion"})", nullptr},
      {R"({"id":7})", 7},
      {R"({"id":7,"method":"GetLibVersion","dispid":12})", 7},
      {R"({"id":7,"method":12})", 7},
      {R"({"id":7,"dispid":"12"})", 7},
      {R"({"id":7,"dispid":4294967296})", 7},
      {R"({"id":7,"dispid":1.5})", 7},
      {R"({"id":"x","method":"OrvSHA1","args":"abc"})", "x"},
      // Not JSON, or cut short, yet the id can be read.
      {R"({"id":7,"method":"GetLibVersion",oops})", 7},
      {R"({"id":"q","method":"OrvSHA1","args":["abc)", "q"},
      {R"({"args":[{"id":1}],"id":8,)", 8},
      {R"({"x":{"id":5},"id")", nullptr},
      {R"({"id":true,"method":)", nullptr},
      // Text in a key's place: the wiping storage gets the key back with
      // another alignment than it gave (caught under ASan).
      {R"({"id":"am"ht,e"od":""})", "am"},
      {R"({"id":2di"s,pid":7777777794})", 2},
      {"{\"id\":9,\"method\":\"OrvSHA1\",\"args\":[\"\\ud800\xff\",1]}", 9},
  };
  for (const Case& c : cases) {
    MethodCall call;
    // A value no case expects, so that a parser which left the id alone would fail, also where
    // null is wanted.
    json::value id = "unset";
    std::string error;
    EXPECT_FALSE(ParseMethodCall(c.text, &call, &id, &error)) << c.text;
    EXPECT_FALSE(error.empty()) << c.text;
    EXPECT_EQ(id, c.id) << c.text;
  }
}

TEST(ProtocolTest, AStringIdLongerThanTheBoundIsNoId) {
  const std::string longId(kMaxIdBytes + 1, 'i');
  // The bound holds on each way to an id: in a valid call, in text that is not JSON, and in JSON
  // that is no call.
  const std::string cases[] = {
      R"({"id":")" + longId + R"(","method":"GetLibVersion"})",
      R"({"id":")" + longId + R"(","method":"GetLibVersion",oops})",
      R"({"id":")" + longId + R"(","method":12})",
  };
  for (const auto& text : cases) {
    MethodCall call;
    json::value id = "unset";
    std::string error;
    // Only the start of the text is printed, as the id would fill the output.
    EXPECT_FALSE(ParseMethodCall(text, &call, &id, &error)) << text.substr(0, 40);
    EXPECT_EQ(id, json::value(nullptr)) << text.substr(0, 40);
  }
  // One byte less is exactly kMaxIdBytes and still an id, here read from a message that breaks off
  // after the comma.
  EXPECT_EQ(IdToAnswer(R"({"id":")" + longId.substr(1) + R"(",)"), json::value(longId.substr(1)));
}

TEST(ProtocolTest, AnEscapedLoneSurrogateReachesTheControlAsItsUnit) {
  struct Case {
    const char* json;
    std::u16string units;
  };
  // Units are UTF-16. Two high surrogates in a row make no pair and both stay; d83d with de00 is a
  // pair, and the de00 after the space stands alone. The raw é beside an escape checks that text
  // in UTF-8 is still converted around it.
  const Case cases[] = {
      {R"("a\ud800b")", {u'a', 0xD800, u'b'}},
      {R"("\udc00")", {0xDC00}},
      {R"("\uDBFF\ud800")", {0xDBFF, 0xD800}},
      {R"("\ud83d\ude00 \ude00")", {0xD83D, 0xDE00, u' ', 0xDE00}},
      {R"("\\ud800")", u"\\ud800"},  // an escaped backslash, then text
      {"\"\\ud800\u00e9\"", {0xD800, 0xE9}},
      {"\"\u00e9\\udbff\"", {0xE9, 0xDBFF}},
      {R"("")", u""},
  };
  for (const Case& c : cases) {
    MethodCall call;
    json::value id;
    std::string error;
    const std::string text = std::string(R"({"id":1,"method":"OrvSHA1","args":[)") + c.json + "]}";
    ASSERT_TRUE(ParseMethodCall(text, &call, &id, &error)) << c.json << ": " << error;
    VARIANT v;
    ASSERT_TRUE(JsonToVariant(call.args.at(0), &v, &error)) << error;
    ASSERT_EQ(v.vt, VT_BSTR);
    // The length comes from SysStringLen and not from a terminator, so the comparison covers every
    // unit of the string.
    EXPECT_EQ(std::u16string(v.bstrVal, SysStringLen(v.bstrVal)), c.units) << c.json;
    // The variant owns the string that JsonToVariant made; each round must free it.
    VariantClear(&v);
  }
}

TEST(ProtocolTest, DeepNestingIsRefusedNotRecursedInto) {
  // The brackets balance and the rest is a proper call, so depth is the only ground for refusal. A
  // parser that recursed would use stack for each of the 10000 levels.
  const std::string deep = R"({"id":1,"method":"OrvSHA1","args":)" + std::string(10000, '[') +
                           std::string(10000, ']') + "}";
  MethodCall call;
  json::value id;
  std::string error;
  EXPECT_FALSE(ParseMethodCall(deep, &call, &id, &error));
}

TEST(ProtocolTest, HostMessagesHaveTheDocumentedShape) {
  ProtocolLimits limits;
  limits.maxMessageBytes = 12345;
  // Messages are parsed before they are compared, so the order of keys and the spacing are free to
  // change.
  const auto hello = json::parse(HelloMessage(limits)).at("hello");
  EXPECT_EQ(hello.at("protocol"), json::value(1));
  EXPECT_EQ(hello.at("maxMessageBytes"), json::value(12345));
#ifndef _WIN32
  // The selection outlasts this statement, so the hello that does not depend on a device is
  // checked before it.
  ASSERT_TRUE(SelectDevice("sim"));
  EXPECT_EQ(json::parse(HelloMessage(limits)).at("hello").at("device"),
            json::parse(R"({"name":"sim"})"));
#endif
  EXPECT_EQ(json::parse(ResultMessage(3, u"1.0.0.3")),
            json::parse(R"({"id":3,"result":"1.0.0.3"})"));
  const auto error = json::parse(ErrorMessage("q", DISP_E_BADPARAMCOUNT, ""));
  EXPECT_EQ(error.at("id"), json::value("q"));
  // The code goes out as hexadecimal text, not as a number, with its symbolic name beside it.
  EXPECT_EQ(error.at("error").at("hresult"), json::value("0x8002000E"));
  EXPECT_EQ(error.at("error").at("name"), json::value("DISP_E_BADPARAMCOUNT"));
  EXPECT_EQ(json::parse(PageCallMessage("DevChangeEvent", 7, {"insert", "Reader 0"})),
            json::parse(R"({"call":"DevChangeEvent","seq":7,"args":["insert","Reader 0"]})"));
  // The third value of the notice, 0x10, stays in the host: the page gets caption and text only.
  EXPECT_EQ(json::parse(NoticeMessage({"Error", "Load failed.", 0x10})),
            json::parse(R"({"notice":{"caption":"Error","text":"Load failed."}})"));
}

}  // namespace
}  // namespace varkel::host
