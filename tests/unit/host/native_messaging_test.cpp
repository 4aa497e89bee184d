// One page of the browser extension in the browsers' native messaging
// framing, against the real module: the origin it reports is checked again,
// and a stream that is cut or not framed ends the page, never the host.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "host/native_messaging_session.h"
#include "host/page/page.h"
#include "memory_stream.h"
#include "module_suite.h"

namespace varkel::host {
namespace {

namespace json = boost::json;

// Puts the byte count before the text as four bytes in the machine's own order, copied with memcpy
// so that alignment plays no part. On a little-endian machine the 8 bytes of {"id":1} go out
// behind 08 00 00 00.
std::string Frame(std::string_view message) {
  const auto length = static_cast<uint32_t>(message.size());
  std::string frame(sizeof length, '\0');
  std::memcpy(frame.data(), &length, sizeof length);
  return frame.append(message);
}

// The framed message that Serve's streams begin with: the session judges this origin before it
// takes a call.
std::string Origin(std::string_view origin) {
  return Frame(json::serialize(json::object{{"origin", origin}}));
}

// The messages of a framed stream; stops at a cut frame.
std::vector<json::value> Unframe(const std::string& stream) {
  std::vector<json::value> messages;
  // Runs only while four bytes remain for a length, so one to three stray bytes at the end stop
  // the loop without a failure. A 12-byte stream with length 8 takes at from 0 to 4 to 12 and
  // ends.
  for (size_t at = 0; at + sizeof(uint32_t) <= stream.size();) {
    uint32_t length = 0;
    std::memcpy(&length, stream.data() + at, sizeof length);
    at += sizeof length;
    EXPECT_LE(at + length, stream.size()) << "a cut frame";
    // EXPECT_LE only records the failure, so the loop must be left here, or substr would hand the
    // parser a shortened message.
    if (at + length > stream.size()) break;
    messages.push_back(json::parse(stream.substr(at, length)));
    at += length;
  }
  return messages;
}

class NativeMessagingTest : public ModuleSuite {
 protected:
  struct Outcome {
    int status;
    std::vector<json::value> messages;
  };
  // Runs one whole session over a finished input and returns when the session does, with its exit
  // status and all it wrote. The control source and notice board are the suite's, so each call is
  // a new page on the same module.
  Outcome Serve(const std::string& stream, ProtocolLimits limits = {}) {
    PageHost host{*controls_, *notices_, limits};
    test::MemoryStream in(stream), out;
    const int status = ServeNativeMessaging(host, in.Fd(), out.Fd(), [](std::string_view origin) {
      return origin == "https://intranet.example";
    });
    // The page must be gone once the session returns, or it would leak into the next Serve of the
    // same suite.
    EXPECT_EQ(Page::Running(), 0u);
    return {status, Unframe(out.Written())};
  }
  // The answers with an id, by id.
  static std::map<int64_t, json::object> Answers(const Outcome& outcome) {
    // Messages without an integer id are left out: the hello, and answers under null or a string.
    // A second answer under the same id replaces the first, so tests that count answers read
    // outcome.messages instead.
    std::map<int64_t, json::object> answers;
    for (const auto& m : outcome.messages) {
      const auto* id = m.as_object().if_contains("id");
      if (id && id->is_int64()) answers[id->as_int64()] = m.as_object();
    }
    return answers;
  }
};

TEST_F(NativeMessagingTest, AnAllowedOriginGetsThePageProtocolInFrames) {
  // One call goes by name and one by dispatch identifier, to show that both forms work through the
  // frames.
  const auto outcome =
      Serve(Origin("https://intranet.example") + Frame(R"({"id":1,"method":"GetLibVersion"})") +
            Frame(R"({"id":2,"dispid":9,"args":["abc",3]})"));
  EXPECT_EQ(outcome.status, 0);
  // Must be fatal: front() on an empty vector is undefined.
  ASSERT_FALSE(outcome.messages.empty());
  EXPECT_EQ(outcome.messages.front().at("hello").at("protocol"), json::value(1));
  auto answers = Answers(outcome);
  // An answer that never came shows as an empty object here, and at() then throws, which fails the
  // test.
  EXPECT_EQ(answers[1].at("result"), json::value("1.0.0.3"));
  EXPECT_EQ(answers[2].at("result"), json::value("A9993E364706816ABA3E25717850C26C9CD0D89D"));
}

TEST_F(NativeMessagingTest, AnOriginTheHostDoesNotAllowIsRefusedBeforeAnyControl) {
  // The refusal repeats the origin only when the first message held one as a string; in the other
  // cases its origin is null.
  const struct {
    const char* what;
    std::string first;
    json::value origin;
  } cases[] = {
      {"another origin", Origin("https://elsewhere.example"), "https://elsewhere.example"},
      {"no origin", Frame(R"({"id":1,"method":"GetLibVersion"})"), nullptr},
      {"an origin that is no string", Frame(R"({"origin":7})"), nullptr},
      {"not JSON", Frame("https://intranet.example"), nullptr},
      {"too long", Frame(std::string(70 * 1024, ' ')), nullptr},
  };
  for (const auto& c : cases) {
    // A valid call follows each bad first message. Status 1 and a single message prove that it was
    // neither greeted with a hello nor answered.
    const auto outcome = Serve(c.first + Frame(R"({"id":1,"method":"GetLibVersion"})"));
    EXPECT_EQ(outcome.status, 1) << c.what;
    ASSERT_EQ(outcome.messages.size(), 1u) << c.what;
    EXPECT_EQ(outcome.messages[0].at("refused").at("origin"), c.origin) << c.what;
  }
}

TEST_F(NativeMessagingTest, BadFramesAreAnsweredOrEndThePageCleanly) {
  const std::string start = Origin("https://intranet.example");
  const std::string call = Frame(R"({"id":1,"method":"GetLibVersion"})");
  // The length is written by hand because Frame would need a body of that size; only two bytes
  // follow it in the stream.
  uint32_t huge = kMaxMessageFromBrowser + 1;
  std::string hugeLength(sizeof huge, '\0');
  std::memcpy(hugeLength.data(), &huge, sizeof huge);
  // Each stream breaks after a complete call, which must still be answered. The cut length has two
  // of its four bytes; the cut message keeps nine bytes, the length 33 and five bytes of text. An
  // empty stream ends with status 0 too, not as a refused origin.
  const struct {
    const char* what;
    std::string stream;
    std::vector<int64_t> answered;
  } cases[] = {
      {"nothing at all", "", {}},
      {"a cut length", start + call + std::string("\x05\x00", 2), {1}},
      {"a cut message",
       start + call + Frame(R"({"id":2,"method":"GetLibVersion"})").substr(0, 9),
       {1}},
      {"a length no browser sends", start + call + hugeLength + "{}", {1}},
  };
  for (const auto& c : cases) {
    const auto outcome = Serve(c.stream);
    EXPECT_EQ(outcome.status, 0) << c.what;
    std::vector<int64_t> answered;
    for (const auto& [id, answer] : Answers(outcome)) answered.push_back(id);
    EXPECT_EQ(answered, c.answered) << c.what;
  }

  // A message longer than a page's is refused, under its id when its start
  // names one, and the page goes on.
  ProtocolLimits small;
  // With this limit the second case below is one byte over: 17 bytes before the x's, 1005 of them
  // and 3 after make 1025.
  small.maxMessageBytes = 1024;
  const std::string filler(70 * 1024, 'x');
  const struct {
    const char* what;
    std::string message;
    json::value id;
  } tooLong[] = {
      {"no JSON", filler, nullptr},
      {"one byte too long", R"({"id":4,"args":[")" + std::string(1005, 'x') + R"("]})", 4},
      {"an id before the long part", R"({"id":4,"dispid":9,"args":[")" + filler + R"("]})", 4},
      {"an id past what is kept", R"({"args":[")" + filler + R"("],"id":4})", nullptr},
  };
  for (const auto& c : tooLong) {
    // The call with id 3 comes after the long message, so its answer shows that the whole body was
    // skipped and the next length was read from the right place.
    const auto outcome =
        Serve(start + Frame(c.message) + Frame(R"({"id":3,"method":"GetLibVersion"})"), small);
    auto answers = Answers(outcome);
    EXPECT_EQ(answers[3].at("result"), json::value("1.0.0.3")) << c.what;
    // Gathered from the raw messages, since Answers drops a null id. Comparing whole vectors also
    // proves that there was exactly one refusal.
    std::vector<json::value> refusedIds;
    for (const auto& m : outcome.messages) {
      const auto* error = m.as_object().if_contains("error");
      if (error && error->at("name") == json::value("E_INVALIDARG")) {
        refusedIds.push_back(m.at("id"));
      }
    }
    EXPECT_EQ(refusedIds, std::vector<json::value>{c.id}) << c.what;
  }
}

// An answer repeats its call's id: a long id is no id, so that no answer is
// longer than a browser takes.
TEST_F(NativeMessagingTest, AnIdTooLongToRepeatIsRefusedUnderNoId) {
  const std::string start = Origin("https://intranet.example");
  // The bound is inclusive: an id of kMaxIdBytes is repeated, one byte more is answered under
  // null.
  const struct {
    const char* what;
    size_t idBytes;
    bool repeated;  // answered under its id
  } cases[] = {
      {"the longest id", kMaxIdBytes, true},
      {"one byte longer", kMaxIdBytes + 1, false},
      {"2 MiB", 2 * 1024 * 1024, false},
  };
  for (const auto& c : cases) {
    const std::string id(c.idBytes, 'i');
    const auto outcome = Serve(start + Frame(R"({"id":")" + id + R"(","method":"GetLibVersion"})") +
                               Frame(R"({"id":3,"method":"GetLibVersion"})"));
    EXPECT_EQ(Answers(outcome)[3].at("result"), json::value("1.0.0.3")) << c.what;
    // Includes an answer whose id is null, which is where the refusals of the longer ids land; the
    // hello has no id and stays out.
    std::vector<json::object> others;  // answers but 3's
    for (const auto& m : outcome.messages) {
      const auto& message = m.as_object();
      if (message.contains("id") && message.at("id") != json::value(3)) others.push_back(message);
    }
    ASSERT_EQ(others.size(), 1u) << c.what;
    const auto& answer = others[0];
    if (c.repeated) {
      EXPECT_EQ(answer.at("id"), json::value(id)) << c.what;
      EXPECT_EQ(answer.at("result"), json::value("1.0.0.3")) << c.what;
    } else {
      EXPECT_EQ(answer.at("id"), json::value(nullptr)) << c.what;
      EXPECT_EQ(answer.at("error").at("name"), json::value("E_INVALIDARG")) << c.what;
    }
  }
}

// An answer too big for the browser is replaced by an error under the same id, so the page's call
// still ends. The text around the A's adds 20 bytes, which puts big 20 over the limit.
TEST(FrameForBrowserTest, NativeOrderLengthAndNoMessageLongerThanABrowserTakes) {
  EXPECT_EQ(FrameForBrowser(R"({"id":1})"), Frame(R"({"id":1})"));
  const std::string big =
      R"({"id":5,"result":")" + std::string(kMaxMessageToBrowser, 'A') + R"("})";
  const auto messages = Unframe(FrameForBrowser(big));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].at("id"), json::value(5));
  EXPECT_EQ(messages[0].at("error").at("name"), json::value("E_OUTOFMEMORY"));
}

}  // namespace
}  // namespace varkel::host
