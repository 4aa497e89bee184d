// What a PIN leaves in the host's memory, found as an attacker would: by
// scanning the process's own memory for the PIN's text, in UTF-8 and in
// UTF-16, after the calls that carried it are over and the page is gone,
// on each transport a page may use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/module_choice.h"
#include "host/native_messaging_session.h"
#include "host/page/page.h"
#include "host/server/host_server.h"
#include "host/stdio_session.h"
#include "support/example_image.h"
#include "token/state_folder.h"

namespace varkel::host {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace json = boost::json;
using tcp = net::ip::tcp;

// A PIN the test never holds as plain text: each character is kept one
// above its value, and the plain form is written only into buffers that are
// wiped once sent.
struct HiddenPin {
  std::string shifted;
  // Appends to the buffer, so the caller must reserve enough room beforehand. Growth would move
  // the text and leave the old copy behind in freed memory.
  void WriteInto(std::string& out) const {
    for (char c : shifted) out += static_cast<char>(c - 1);
  }
};

HiddenPin MakePin(unsigned seed) {
  HiddenPin pin;
  for (int i = 0; i < 10; ++i) {
    // The same seed gives the same PIN, and the unsigned arithmetic wraps by definition. Seed 1
    // becomes 1103527590, whose upper bits are 16838, so the first digit is 8 and is stored as
    // '9'. A digit 9 is stored as ':'.
    seed = seed * 1103515245u + 12345u;
    pin.shifted += static_cast<char>('0' + (seed >> 16) % 10 + 1);
  }
  return pin;
}

// Whether any writable mapping of this process holds the PIN, as bytes of
// `unit` size (1: UTF-8, 2: UTF-16).
bool MemoryHolds(const HiddenPin& pin, size_t unit) {
  constexpr size_t kChunk = 1 << 20;
  // The scan's own buffer is outside the heap and left out.
  void* mapped =
      ::mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  EXPECT_NE(mapped, MAP_FAILED);
  auto* buffer = static_cast<unsigned char*>(mapped);
  // Ten digits take 10 bytes in UTF-8 and 20 in UTF-16.
  const size_t needle = pin.shifted.size() * unit;
  // Reading through this file, with the address as the offset, makes an unreadable page a failed
  // read and not a crash.
  const int mem = ::open("/proc/self/mem", O_RDONLY);
  EXPECT_GE(mem, 0);
  std::ifstream maps("/proc/self/maps");
  bool found = false;
  for (std::string line; !found && std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    const uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    // Sanitizers' shadow maps are terabytes of nothing.
    if (perms.substr(0, 2) != "rw" || end - start > (size_t{1} << 30)) continue;
    if (start == reinterpret_cast<uintptr_t>(mapped)) continue;
    // Neighbouring chunks overlap by the length of the PIN, so one that lies across a chunk's end
    // is found whole in the next.
    for (; !found && start < end; start += kChunk - needle) {
      const ssize_t n =
          ::pread(mem, buffer, std::min<uintptr_t>(kChunk, end - start), static_cast<off_t>(start));
      // A range that cannot be read is given up, and the scan goes on with the next mapping.
      if (n <= 0) break;
      for (ssize_t at = 0; !found && at + static_cast<ssize_t>(needle) <= n; ++at) {
        // Adds one to each byte of memory before comparing, so the plain PIN is never put together
        // for the search. For UTF-16 the byte after each digit must be zero, as it is in
        // little-endian order.
        size_t i = 0;
        while (i < pin.shifted.size() &&
               buffer[at + i * unit] + 1 == static_cast<unsigned char>(pin.shifted[i]) &&
               (unit == 1 || buffer[at + i * unit + 1] == 0)) {
          ++i;
        }
        found = i == pin.shifted.size();
      }
      // A short read means that the end of the mapping has been reached.
      if (static_cast<size_t>(n) < kChunk) break;
    }
  }
  ::close(mem);
  // The buffer still holds copies of whatever was scanned last, so it is cleared before it is
  // given back.
  std::memset(buffer, 0, kChunk);
  ::munmap(mapped, kChunk);
  return found;
}

class SecretMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in this string itself, so it has to be a writable copy.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "varkel-secret-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    root_ = pattern;
    ASSERT_EQ(::setenv("VARKEL_SIM_DIR", (root_ / "state").c_str(), 1), 0);
    // The stream is a temporary that closes at the end of the statement, so the image is fully
    // written before InsertToken reads it.
    std::ofstream(root_ / "token.json") << test::kExampleImage;
    std::string error;
    ASSERT_TRUE(token::InsertToken(root_ / "state", "Varkel Virtual Reader 0", root_ / "token.json",
                                   &error))
        << error;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path root_;
};

void ExpectNoneHeld(std::initializer_list<const HiddenPin*> pins, const char* when) {
  size_t number = 0;
  for (const HiddenPin* pin : pins) {
    ++number;
    for (const size_t unit : {size_t{1}, size_t{2}}) {
      EXPECT_FALSE(MemoryHolds(*pin, unit))
          << "PIN " << number << " as " << (unit == 1 ? "UTF-8" : "UTF-16") << " " << when;
    }
  }
}

// One page's end of a transport, as a page would use it: a call's text is
// written plain only into the caller's buffer, which is wiped once sent.
class PageLink {
 public:
  virtual ~PageLink() = default;
  // Sends the call and returns the answer with an id.
  virtual json::object Call(std::string& text) = 0;
};

class WebSocketLink final : public PageLink {
 public:
  explicit WebSocketLink(PageHost& pages) : server_(io_, pages, {}) {
    std::string error;
    EXPECT_TRUE(server_.Listen({net::ip::make_address("127.0.0.1"), 0}, &error)) << error;
    server_.Start();
    ioThread_ = std::thread([this] { io_.run(); });
    const uint16_t port = server_.LocalEndpoint().port();
    ws_.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
    const std::string authority = "127.0.0.1:" + std::to_string(port);
    ws_.set_option(websocket::stream_base::decorator([authority](websocket::request_type& r) {
      r.set(beast::http::field::origin, "http://" + authority);
    }));
    ws_.handshake(authority, "/ws");
    ws_.text(true);
  }
  ~WebSocketLink() override {
    // A slow build's scan may outlast the host's patience with a silent page.
    beast::error_code ignored;
    ws_.close(websocket::close_code::normal, ignored);
    server_.Shutdown();
    ioThread_.join();
  }
  json::object Call(std::string& text) override {
    ws_.write(net::buffer(text));
    std::fill(text.begin(), text.end(), '\0');
    for (;;) {
      beast::flat_buffer buffer;
      ws_.read(buffer);
      auto answer = json::parse(beast::buffers_to_string(buffer.data())).as_object();
      if (answer.contains("id")) return answer;
    }
  }

 private:
  net::io_context io_;
  HostServer server_;
  std::thread ioThread_;
  net::io_context client_;
  websocket::stream<tcp::socket> ws_{client_};
};

// --stdio (lines) and --native-messaging (frames) on a pair of pipes, the
// host's end served on a thread of the test as main serves it; its input is
// the process's standard input, as in varkel-host.
class PipeLink final : public PageLink {
 public:
  enum class Framing { kLines, kNative };
  PipeLink(PageHost& pages, Framing framing) : framing_(framing) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    toHost_ = in[1];
    fromHost_ = out[0];
    savedInput_ = ::dup(STDIN_FILENO);
    EXPECT_EQ(::dup2(in[0], STDIN_FILENO), STDIN_FILENO);
    ::close(in[0]);
    served_ = std::thread([&pages, framing, in = StandardInput(), out = out[1]] {
      if (framing == Framing::kLines) {
        EXPECT_EQ(ServeStdio(pages, in, out), 0);
      } else {
        EXPECT_EQ(ServeNativeMessaging(pages, in, out, [](std::string_view) { return true; }), 0);
      }
      ::close(out);
    });
    if (framing == Framing::kNative) {
      std::string origin = R"({"origin":"https://intranet.example"})";
      Send(origin);
    }
  }
  ~PipeLink() override {
    ::close(toHost_);
    served_.join();
    ::close(fromHost_);
    ::dup2(savedInput_, STDIN_FILENO);
    ::close(savedInput_);
  }
  json::object Call(std::string& text) override {
    Send(text);
    for (;;) {
      auto answer = json::parse(Receive()).as_object();
      if (answer.contains("id")) return answer;
    }
  }

 private:
  void Send(std::string& text) {
    if (framing_ == Framing::kLines) {
      text += '\n';
    } else {
      const auto length = static_cast<uint32_t>(text.size());
      text.insert(0, reinterpret_cast<const char*>(&length), sizeof length);
    }
    EXPECT_EQ(::write(toHost_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    std::fill(text.begin(), text.end(), '\0');
  }
  std::string Receive() {
    for (;;) {
      if (framing_ == Framing::kLines) {
        if (const auto end = unread_.find('\n'); end != std::string::npos) {
          std::string line = unread_.substr(0, end);
          unread_.erase(0, end + 1);
          return line;
        }
      } else if (uint32_t length = 0; unread_.size() >= sizeof length) {
        std::memcpy(&length, unread_.data(), sizeof length);
        if (unread_.size() >= sizeof length + length) {
          std::string message = unread_.substr(sizeof length, length);
          unread_.erase(0, sizeof length + length);
          return message;
        }
      }
      char buffer[4096];
      const ssize_t n = ::read(fromHost_, buffer, sizeof buffer);
      EXPECT_GT(n, 0);
      if (n <= 0) return "{}";
      unread_.append(buffer, static_cast<size_t>(n));
    }
  }

  const Framing framing_;
  int toHost_ = -1;
  int fromHost_ = -1;
  int savedInput_ = -1;
  std::thread served_;
  std::string unread_;
};

TEST_F(SecretMemoryTest, NoPinTextIsLeftAfterThePinCallsAndThePageOnEveryTransport) {
  std::string error;
  auto controls = ControlSource::Load({"", "", "sim"}, &error);
  ASSERT_TRUE(controls) << error;
  NoticeBoard notices;
  PageHost pages{*controls, notices, {}};

  const struct {
    const char* name;
    std::function<std::unique_ptr<PageLink>()> open;
  } transports[] = {
      {"WebSocket", [&] { return std::make_unique<WebSocketLink>(pages); }},
      {"--stdio", [&] { return std::make_unique<PipeLink>(pages, PipeLink::Framing::kLines); }},
      {"--native-messaging",
       [&] { return std::make_unique<PipeLink>(pages, PipeLink::Framing::kNative); }},
  };
  // The key's user PIN, changed by each transport's calls: 1234 at first.
  HiddenPin current{"2345"};
  unsigned seed = 0;
  for (const auto& transport : transports) {
    SCOPED_TRACE(transport.name);
    const HiddenPin first = MakePin(++seed), second = MakePin(++seed), third = MakePin(++seed);
    {
      auto link = transport.open();
      auto call = [&](auto write) {
        std::string text;
        text.reserve(256);
        write(text);
        return link->Call(text);
      };
      auto ok = [](const json::object& answer) {
        return answer.contains("result") && answer.at("result") == json::value("S_OK");
      };
      EXPECT_TRUE(call([](std::string& t) {
                    t = R"({"id":1,"method":"OpenDevice","args":[0]})";
                  }).contains("result"));
      EXPECT_TRUE(ok(call([&](std::string& t) {
        t += R"({"id":2,"method":"ChangeUserPin","args":[0,")";
        current.WriteInto(t);
        t += R"(",")";
        first.WriteInto(t);
        t += R"("]})";
      })));
      EXPECT_TRUE(ok(call([&](std::string& t) {
        t += R"({"id":3,"method":"ChangeUserPin","args":[0,")";
        first.WriteInto(t);
        t += R"(",")";
        second.WriteInto(t);
        t += R"("]})";
      })));
      EXPECT_TRUE(ok(call([&](std::string& t) {
        t += R"({"id":4,"method":"UnLockUserPin","args":["12345678",")";
        third.WriteInto(t);
        t += R"("]})";
      })));
      // Answered, and the page still open, waiting for more.
      ExpectNoneHeld({&first, &second, &third}, "while the page is open");
    }
    ASSERT_TRUE(Page::WaitUntilNoneRunning(std::chrono::seconds(10)));
    current = third;

    // The scan finds a PIN that is there, in either form.
    const HiddenPin probe = MakePin(1000 + seed);
    auto* plain = new std::string;
    probe.WriteInto(*plain);
    auto* wide = new std::u16string(plain->begin(), plain->end());
    EXPECT_TRUE(MemoryHolds(probe, 1));
    EXPECT_TRUE(MemoryHolds(probe, 2));
    std::fill(plain->begin(), plain->end(), '\0');
    std::fill(wide->begin(), wide->end(), u'\0');
    delete plain;
    delete wide;

    ExpectNoneHeld({&first, &second, &third}, "after the page");
  }
}

}  // namespace
}  // namespace varkel::host
