// One page over the line protocol, against the real module: what varkel
// session and varkel-host --stdio answer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "host/page/page.h"
#include "host/stdio_session.h"
#include "host/variant_json.h"
#include "memory_stream.h"
#include "module_suite.h"
#include "platform/library.h"

namespace varkel::host {
namespace {

namespace json = boost::json;

class SessionTest : public ModuleSuite {
 protected:
  // The page's lines in, the host's messages out, the session run to the end.
  std::vector<json::value> Serve(const std::string& lines, ProtocolLimits limits = {}) {
    PageHost host{*controls_, *notices_, limits};
    test::MemoryStream in(lines), out;
    EXPECT_EQ(ServeStdio(host, in.Fd(), out.Fd()), 0);
    EXPECT_EQ(Page::Running(), 0u);
    std::vector<json::value> messages;
    std::istringstream reply(out.Written());
    for (std::string line; std::getline(reply, line);) messages.push_back(json::parse(line));
    return messages;
  }

  // The answer to one id.
  static const json::object* Answer(const std::vector<json::value>& messages,
                                    const json::value& id) {
    for (const auto& m : messages) {
      // Notices and the greeting carry no id and are passed over. The id's type counts too: 1 and
      // "1" are different ids.
      if (const auto* found = m.as_object().if_contains("id"); found && *found == id) {
        // Points into messages, so it is valid as long as that vector is.
        return &m.as_object();
      }
    }
    return nullptr;
  }
  static std::string ErrorName(const json::object* answer) {
    // A missing answer and a successful one both give this text, so a comparison fails readably
    // and no null pointer is followed.
    if (!answer || !answer->contains("error")) return "(no error)";
    return std::string(answer->at("error").at("name").as_string());
  }
};

TEST_F(SessionTest, GreetsThenAnswersByNameAndByDispatchIdentifier) {
  // The third line also shows that method names match in any letter case and that a line may end
  // in CR LF.
  auto messages = Serve(
      "{\"id\":1,\"method\":\"GetLibVersion\"}\n"
      "{\"id\":\"two\",\"dispid\":12}\n"
      "{\"id\":3,\"method\":\"orvsha1\",\"args\":[\"abc\",3]}\r\n");
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front().at("hello").at("protocol"), json::value(1));
  ASSERT_TRUE(Answer(messages, 1));
  EXPECT_EQ(Answer(messages, 1)->at("result"), json::value("1.0.0.3"));
  ASSERT_TRUE(Answer(messages, "two"));
  EXPECT_EQ(Answer(messages, "two")->at("result"), json::value("1.0.0.3"));
  ASSERT_TRUE(Answer(messages, 3));
  // The well-known SHA-1 test value for "abc".
  EXPECT_EQ(Answer(messages, 3)->at("result"),
            json::value("A9993E364706816ABA3E25717850C26C9CD0D89D"));
}

TEST_F(SessionTest, DispatchErrorsComeBackWithTheirNames) {
  // In order: an unknown name, an unknown identifier, one argument where two are needed, text that
  // does not convert to the parameter's type, and an array, which has no argument type here. The
  // sixth line spells out its type, and a null BSTR given that way is a valid argument.
  auto messages = Serve(
      "{\"id\":1,\"method\":\"NoSuchMethod\"}\n"
      "{\"id\":2,\"dispid\":99}\n"
      "{\"id\":3,\"method\":\"OrvSHA1\",\"args\":[\"abc\"]}\n"
      "{\"id\":4,\"method\":\"OpenDevice\",\"args\":[\"two\"]}\n"
      "{\"id\":5,\"method\":\"OrvSHA1\",\"args\":[[1],3]}\n"
      "{\"id\":6,\"method\":\"OrvSHA1\",\"args\":[{\"vt\":\"BSTR\",\"value\":null},0]}\n");
  EXPECT_EQ(ErrorName(Answer(messages, 1)), "DISP_E_UNKNOWNNAME");
  EXPECT_EQ(ErrorName(Answer(messages, 2)), "DISP_E_MEMBERNOTFOUND");
  EXPECT_EQ(ErrorName(Answer(messages, 3)), "DISP_E_BADPARAMCOUNT");
  EXPECT_EQ(ErrorName(Answer(messages, 4)), "DISP_E_TYPEMISMATCH");
  EXPECT_EQ(ErrorName(Answer(messages, 5)), "DISP_E_BADVARTYPE");
  // Checks that the call went through, without fixing what the digest of a null string is.
  ASSERT_TRUE(Answer(messages, 6));
  EXPECT_TRUE(Answer(messages, 6)->contains("result"));
}

TEST_F(SessionTest, BadLinesAreAnsweredAndTheSessionGoesOn) {
  ProtocolLimits limits;
  limits.maxMessageBytes = 128;
  // Five of these are refused: text that is not JSON, an array, a call without method or dispid, a
  // call without an id, and 1000 characters against a limit of 128. The last line proves the
  // session survived them.
  auto messages = Serve(
      "not json\n"
      "\n"
      "[1]\n"
      "{\"id\":9}\n"
      "{\"method\":\"GetLibVersion\"}\n" +
          std::string(1000, 'x') + "\n" + "{\"id\":1,\"method\":\"GetLibVersion\"}\n",
      limits);
  std::vector<std::string> refusals;
  for (const auto& m : messages) {
    const auto& o = m.as_object();
    if (o.contains("error") && o.at("error").at("name") == "E_INVALIDARG") {
      refusals.emplace_back(o.at("error").at("message").as_string());
      // A refusal repeats the id where the line had one, as with 9, and otherwise carries null.
      EXPECT_TRUE(o.at("id").is_null() || o.at("id") == json::value(9));
    }
  }
  EXPECT_EQ(refusals.size(), 5u);  // the blank line is no message
  // One refusal has to state the limit, so the page can tell why its message was turned down.
  EXPECT_NE(std::find_if(refusals.begin(), refusals.end(),
                         [](const std::string& r) { return r.find("128") != std::string::npos; }),
            refusals.end());
  ASSERT_TRUE(Answer(messages, 1));
  EXPECT_EQ(Answer(messages, 1)->at("result"), json::value("1.0.0.3"));
}

TEST_F(SessionTest, EveryCallSettlesUnderItsIdPastTheLimitAndWithALoneSurrogate) {
  ProtocolLimits limits;
  limits.maxMessageBytes = 128;
  // Call 1 is far over 128 bytes, call 2 holds half a surrogate pair as a JSON escape, and call 3
  // lacks its closing brace. The ids of 1 and 3 have to be recovered from text that is not parsed
  // as a whole call.
  auto messages = Serve("{\"id\":1,\"method\":\"OrvSHA1\",\"args\":[\"" + std::string(1000, 'x') +
                            "\",1000]}\n"
                            "{\"id\":2,\"method\":\"OrvSHA1\",\"args\":[\"\\udc00\",1]}\n"
                            "{\"id\":3,\"method\":\"OrvSHA1\",\"args\":[\"abc\",3]\n",
                        limits);
  EXPECT_EQ(messages.front().at("hello").at("maxMessageBytes"), json::value(128));
  EXPECT_EQ(ErrorName(Answer(messages, 1)), "E_INVALIDARG");
  ASSERT_TRUE(Answer(messages, 2));
  EXPECT_TRUE(Answer(messages, 2)->contains("result"));
  EXPECT_EQ(ErrorName(Answer(messages, 3)), "E_INVALIDARG");
}

TEST_F(SessionTest, EveryCallIsAnsweredInOrderPastTheInFlightLimit) {
  ProtocolLimits limits;
  // Far fewer than the 200 calls, so reading has to go on correctly while earlier calls are still
  // being worked on.
  limits.maxCallsInFlight = 2;
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += "{\"id\":" + std::to_string(i) + ",\"dispid\":12}\n";
  auto messages = Serve(lines, limits);
  std::vector<int64_t> ids;
  for (const auto& m : messages) {
    if (m.as_object().contains("result")) ids.push_back(m.at("id").as_int64());
  }
  // Checked along with the order, because a list with answers missing would be sorted too.
  ASSERT_EQ(ids.size(), 200u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

TEST_F(SessionTest, TheModulesMessageBoxReachesThePageNotTheTerminal) {
  testing::internal::CaptureStderr();
  // No lines at all: the notice has to arrive without the page making a call.
  auto messages = Serve("");
  const std::string stderrText = testing::internal::GetCapturedStderr();
  bool shown = false;
  for (const auto& m : messages) {
    if (const auto* notice = m.as_object().if_contains("notice")) {
      shown = notice->at("text") == "Load PellCommand dll file failed." &&
              notice->at("caption") == "Error";
    }
  }
  EXPECT_TRUE(shown);
  // The text must not show up on stderr as well, where a terminal user would see it.
  EXPECT_EQ(stderrText.find("Load PellCommand"), std::string::npos);
}

TEST(ControlSourceTest, FindsTheControlByProgramIdentifierThroughTheRegistry) {
  // The process id keeps test runs side by side from sharing a registry file.
  const auto registry = std::filesystem::temp_directory_path() /
                        ("varkel-host-registry-" + std::to_string(::getpid()) + ".json");
  ::setenv("VARKEL_REGISTRY", registry.c_str(), 1);
  std::string error;
  // The registry file does not exist yet, so the program identifier cannot be resolved; the same
  // request succeeds once the module has registered itself.
  EXPECT_FALSE(ControlSource::Load({"", "VARKEL.VarkelCtrl.1", ""}, &error));
  EXPECT_NE(error.find("CO_E_CLASSSTRING"), std::string::npos) << error;

  HMODULE module =
      LoadLibraryExW(FromUtf8(DefaultModulePath()).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr);
  // The module writes its own entry, just as a registration tool would have it do.
  auto registerServer =
      reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
  ASSERT_NE(registerServer, nullptr);
  ASSERT_EQ(registerServer(), S_OK);
  auto source = ControlSource::Load({"", "VARKEL.VarkelCtrl.1", ""}, &error);
  ASSERT_TRUE(source) << error;
  ComPtr<IDispatch> control;
  ASSERT_EQ(source->CreateControl(&control), S_OK);
  std::vector<VARIANT> none;
  EXPECT_EQ(CallMethod(control.Get(), std::u16string(u"GetLibVersion"), none).result, u"1.0.0.3");
  // Released from the inside out: the control, then its source, then the module, since the
  // control's code must still be loaded when its last reference goes.
  control.Reset();
  source.reset();
  FreeLibrary(module);
  std::filesystem::remove(registry);
  // The lock file beside the registry is a separate file and has to be removed as well.
  std::filesystem::remove(registry.string() + ".lock");
}

}  // namespace
}  // namespace varkel::host
