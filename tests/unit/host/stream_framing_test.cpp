// Messages cut from a page's byte stream however the reads split it: one a
// line, or the browsers' native messaging frames.
#include "host/stream_framing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace varkel::host {
namespace {

std::string Frame(std::string_view message) {
  const auto length = static_cast<uint32_t>(message.size());
  std::string frame(sizeof length, '\0');
  std::memcpy(frame.data(), &length, sizeof length);
  return frame.append(message);
}

struct Cut {
  std::vector<std::string> messages;  // an oversized one marked with a leading '!'
  bool failed = false;
};

// Feeds the stream in pieces of `piece` bytes, then ends it.
Cut CutInPieces(MessageFraming& framing, const std::string& stream, size_t piece) {
  Cut cut;
  auto take = [&] {
    std::string message(framing.Oversized() ? "!" : "");
    message += framing.Message();
    cut.messages.push_back(std::move(message));
    framing.Message().clear();
  };
  for (size_t at = 0; at < stream.size() && !cut.failed;) {
    const size_t size = std::min(piece, stream.size() - at);
    for (size_t offset = 0; offset < size;) {
      size_t used = 0;
      const auto event = framing.Feed(stream.data() + at + offset, size - offset, &used);
      offset += used;
      if (event == MessageFraming::Event::kFailed) {
        cut.failed = true;
        break;
      }
      if (event == MessageFraming::Event::kMessage) take();
    }
    at += size;
  }
  if (!cut.failed && framing.Finish()) take();
  return cut;
}

TEST(StreamFramingTest, EveryPieceSizeCutsTheSameMessages) {
  uint32_t huge = kMaxMessageFromBrowser + 1;
  std::string hugeLength(sizeof huge, '\0');
  std::memcpy(hugeLength.data(), &huge, sizeof huge);
  const std::string twelve(12, 'x');
  const std::string cutTwelve = std::string("!").append(10, 'x');
  const struct {
    const char* what;
    bool lines;
    std::string stream;
    std::vector<std::string> messages;
    bool failed;
  } cases[] = {
      {"lines", true, "{\"id\":1}\n{\"id\":2}\r\n\n", {"{\"id\":1}", "{\"id\":2}", ""}, false},
      {"a last line without its newline", true, "a\nb", {"a", "b"}, false},
      {"a line past the limit keeps its start", true, twelve + "\nok\n", {cutTwelve, "ok"}, false},
      {"a carriage return past the limit stays cut", true, twelve + "\r\n", {cutTwelve}, false},
      {"frames",
       false,
       Frame("{\"id\":1}") + Frame("") + Frame("ab"),
       {"{\"id\":1}", "", "ab"},
       false},
      {"a frame past the limit keeps its start",
       false,
       Frame(twelve) + Frame("ok"),
       {cutTwelve, "ok"},
       false},
      {"a cut frame is none", false, Frame("ab") + Frame("abc").substr(0, 5), {"ab"}, false},
      {"a cut length is none", false, Frame("ab") + "\x02", {"ab"}, false},
      {"a length no browser sends", false, Frame("ab") + hugeLength + "xx", {"ab"}, true},
  };
  for (const auto& c : cases) {
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{4096}}) {
      std::unique_ptr<MessageFraming> framing;
      if (c.lines) {
        framing = std::make_unique<LineFraming>(10);
      } else {
        framing = std::make_unique<NativeFraming>(10);
      }
      const Cut cut = CutInPieces(*framing, c.stream, piece);
      EXPECT_EQ(cut.messages, c.messages) << c.what << ", pieces of " << piece;
      EXPECT_EQ(cut.failed, c.failed) << c.what << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace varkel::host
