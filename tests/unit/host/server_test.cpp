// varkel-host's HTTP and WebSocket side, driven by a client on loopback.
#include "host/server/host_server.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <future>
#include <thread>

#include "base/hex.h"
#include "host/page/page.h"
#include "host/server/socket_calls.h"
#include "module_suite.h"
#include "other_user.h"
#include "page_frames.h"

namespace varkel::host {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace json = boost::json;
using tcp = net::ip::tcp;

// The fixture runs a real HostServer on a loopback port, with its io_context on a second thread,
// while the test body plays the client with blocking calls. Start has to come first in a test,
// because the helpers connect to the port_ it sets. Pages end asynchronously, so anything that
// depends on a freed slot polls for it instead of checking once.
class ServerTest : public ModuleSuite {
 protected:
  void Start(ServerLimits limits = {}, ProtocolLimits protocol = {}) {
    pages_ = std::make_unique<PageHost>(PageHost{*controls_, *notices_, protocol});
    server_ = std::make_unique<HostServer>(io_, *pages_, limits);
    std::string error;
    // Port 0 lets the system pick a free port, so port_ can only be read after Listen has
    // succeeded.
    ASSERT_TRUE(server_->Listen({net::ip::make_address("127.0.0.1"), 0}, &error)) << error;
    ASSERT_TRUE(server_->AllowOrigin("https://app.example", &error)) << error;
    port_ = server_->LocalEndpoint().port();
    server_->Start();
    // The thread starts last, so the setup calls above run before any handler does. The guard in
    // work_ keeps run() from returning while no handler is pending.
    thread_ = std::thread([this] { io_.run(); });
  }

  void TearDown() override {
    // A test that skips before Start leaves server_ null and has no thread to join.
    if (!server_) return;
    server_->Shutdown();
    // Without dropping the guard, run() would never return and the join below would hang.
    work_.reset();
    // Connections end as their clients went; the io thread runs dry.
    thread_.join();
    // Page::Running counts over the whole process, so a page left over from this test would upset
    // the counts the next one checks.
    EXPECT_TRUE(Page::WaitUntilNoneRunning(std::chrono::seconds(10)));
  }

  std::string Authority() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Own() const { return "http://" + Authority(); }

  // A WebSocket handshake with these headers; the error when it is refused.
  std::unique_ptr<websocket::stream<tcp::socket>> Open(std::optional<std::string> origin,
                                                       std::string host, beast::error_code* ec) {
    auto ws = std::make_unique<websocket::stream<tcp::socket>>(client_);
    ws->next_layer().connect({net::ip::make_address("127.0.0.1"), port_});
    // The stream keeps the decorator and outlives this call, so the origin is captured by value.
    ws->set_option(websocket::stream_base::decorator([origin](websocket::request_type& r) {
      // No value means no Origin header at all, which is a different case from the literal text
      // "null".
      if (origin) r.set(http::field::origin, *origin);
    }));
    ws->handshake(host, "/ws", *ec);
    return ws;
  }

  std::unique_ptr<websocket::stream<tcp::socket>> OpenPage() {
    beast::error_code ec;
    auto ws = Open(Own(), Authority(), &ec);
    EXPECT_FALSE(ec) << ec.message();
    // Reading the hello here leaves the answer to the first call as the next message that Read
    // returns.
    EXPECT_EQ(Read(*ws).at("hello").at("protocol"), json::value(1));
    return ws;
  }

  // The next message that is not a notice.
  static json::value Read(websocket::stream<tcp::socket>& ws) {
    // Notices may arrive between a call and its answer, so they are passed over. The read throws
    // once the connection has ended, which is what ends the loop then.
    for (;;) {
      beast::flat_buffer buffer;
      ws.read(buffer);
      auto message = json::parse(beast::buffers_to_string(buffer.data()));
      if (!message.as_object().contains("notice")) return message;
    }
  }
  static json::value Call(websocket::stream<tcp::socket>& ws, const std::string& text) {
    // Set on each call because a test may have switched the stream to binary before.
    ws.text(true);
    ws.write(net::buffer(text));
    // The next message is taken as the answer without comparing ids, so no other call may be
    // outstanding on this stream.
    return Read(ws);
  }

  // A page once one of the host's slots is free (pages end asynchronously).
  std::unique_ptr<websocket::stream<tcp::socket>> OpenPageWhenFree() {
    // 250 tries 20 ms apart wait for about five seconds in all.
    for (int tries = 0; tries < 250; ++tries) {
      beast::error_code ec;
      auto ws = Open(Own(), Authority(), &ec);
      // A host with no free slot still accepts the upgrade and then closes, so a handshake error
      // is not a reason to try again, while a failed first read is.
      if (ec) return nullptr;
      beast::flat_buffer buffer;
      ws->read(buffer, ec);
      // The message just read is used up here, so the caller can go straight on to Call.
      if (!ec) return ws;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
  }

  // With one page slot: a new page gets it and calls, and only its thread
  // is left.
  void ExpectTheSlotBack(const std::string& why) {
    auto next = OpenPageWhenFree();
    // A fatal assertion leaves only this helper, so tests call it as their last step.
    ASSERT_TRUE(next) << why;
    EXPECT_EQ(Call(*next, R"({"id":1,"dispid":12})").at("result"), json::value("1.0.0.3"));
    // The old page's thread may end a little after its slot is free. The new page counts as one,
    // so the wait is for the count to fall to 1, not 0.
    for (int tries = 0; tries < 250 && Page::Running() > 1; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(Page::Running(), 1u);
    next->close(websocket::close_code::normal);
  }

  // A page's upgrade request, written by hand.
  std::string UpgradeRequest() const {
    // The request ends with its blank line, so a test can append frames to it and send everything
    // in one write. It carries the host's own origin and Host, so neither is a reason to refuse
    // it.
    return "GET /ws HTTP/1.1\r\nHost: " + Authority() +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Version: 13\r\nOrigin: " +
           Own() + "\r\n\r\n";
  }

  // Writes the bytes in one go and reads what comes back until the host
  // ends the connection, or until `enough` says so.
  std::string Exchange(const std::string& bytes,
                       const std::function<bool(std::string_view)>& enough = {}) {
    tcp::socket socket(client_);
    socket.connect({net::ip::make_address("127.0.0.1"), port_});
    net::write(socket, net::buffer(bytes));
    std::string got;
    beast::error_code ec;
    // `enough` is asked before each read, the first time with an empty string. Without it the call
    // returns only when the host ends the connection, so returning at all shows that the host let
    // go.
    while (!ec && !(enough && enough(got))) {
      char buffer[512];
      // A failed read_some returns 0, so nothing is appended on the error that ends the loop.
      got.append(buffer, socket.read_some(net::buffer(buffer), ec));
    }
    if (ec) {
      // A reset is as good an ending as an orderly one: a host that closes with the client's bytes
      // still unread may cause either.
      EXPECT_TRUE(ec == net::error::eof || ec == net::error::connection_reset) << ec.message();
    }
    return got;
  }

  struct ServerFrame {
    uint8_t opcode;
    std::string payload;
  };
  // The frames after the upgrade's answer (the host's are unmasked).
  static std::vector<ServerFrame> ServerFrames(std::string_view bytes) {
    std::vector<ServerFrame> frames;
    // With no end of headers there are no frames, and callers see an empty list.
    const size_t body = bytes.find("\r\n\r\n");
    if (body == std::string_view::npos) return frames;
    // A frame needs at least its two header bytes. A frame cut short at the end of the bytes is
    // left out, not reported.
    for (size_t at = body + 4; at + 2 <= bytes.size();) {
      const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
      uint64_t size = byte(at + 1) & 0x7F;
      size_t header = 2;
      // Lengths up to 125 sit in the second byte; 126 announces two more length bytes and 127
      // eight, most significant first. The bytes 7E 01 00, for example, give a header of 4 and a
      // size of 1 << 8 | 0 = 256.
      if (size >= 126) {
        header = size == 126 ? 4 : 10;
        if (at + header > bytes.size()) break;
        size = 0;
        for (size_t i = at + 2; i < at + header; ++i) size = size << 8 | byte(i);
      }
      if (at + header + size > bytes.size()) break;
      frames.push_back(
          {static_cast<uint8_t>(byte(at) & 0x0F), std::string(bytes.substr(at + header, size))});
      at += header + size;
    }
    return frames;
  }

  http::response<http::string_body> Get(const std::string& target,
                                        std::optional<std::string> origin = std::nullopt,
                                        http::verb verb = http::verb::get) {
    tcp::socket socket(client_);
    socket.connect({net::ip::make_address("127.0.0.1"), port_});
    // The target is sent exactly as given, so paths such as "/../" reach the host without being
    // tidied by the client.
    http::request<http::empty_body> request(verb, target, 11);
    request.set(http::field::host, Authority());
    if (origin) request.set(http::field::origin, *origin);
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return response;
  }

  // A page's socket upgraded by hand, with what the host sent after the
  // upgrade's answer: a client that frames and reads as it likes.
  std::pair<tcp::socket, std::string> RawPage(int receiveBuffer = 0) {
    tcp::socket socket(client_);
    // The socket is opened before connect so that the receive buffer can be set first: the window
    // offered to the host is settled while connecting. A receiveBuffer of 0 keeps the system's
    // default.
    socket.open(tcp::v4());
    if (receiveBuffer) socket.set_option(net::socket_base::receive_buffer_size(receiveBuffer));
    socket.connect({net::ip::make_address("127.0.0.1"), port_});
    net::write(socket, net::buffer(UpgradeRequest()));
    std::string got;
    // read_until may take in more than the headers, so the start of the hello frame can already be
    // in `got`. The caller must hand that remainder to ReadHostFrame, or the frames after it would
    // be read out of step.
    net::read_until(socket, net::dynamic_buffer(got), "\r\n\r\n");
    EXPECT_TRUE(got.starts_with("HTTP/1.1 101")) << got;
    return {std::move(socket), got.substr(got.find("\r\n\r\n") + 4)};
  }
  // The host's next frame; `pending` holds what was read past the last one.
  static ServerFrame ReadHostFrame(tcp::socket& socket, std::string& pending) {
    // `n` is the total wanted from the start of `pending`, not an extra amount; only the shortfall
    // is read, and nothing when enough is already there.
    const auto need = [&](size_t n) {
      if (pending.size() < n) {
        net::read(socket, net::dynamic_buffer(pending), net::transfer_exactly(n - pending.size()));
      }
    };
    need(2);
    size_t length = static_cast<uint8_t>(pending[1]) & 0x7F;
    size_t header = 2;
    if (length == 126) {
      need(4);
      // The two bytes are most significant first: 01 2C gives 1 << 8 | 0x2C = 300.
      length = static_cast<uint8_t>(pending[2]) << 8 | static_cast<uint8_t>(pending[3]);
      header = 4;
    }
    need(header + length);
    ServerFrame frame{static_cast<uint8_t>(pending[0] & 0x0F), pending.substr(header, length)};
    // Only this frame is removed; bytes of the next one stay for the next call.
    pending.erase(0, header + length);
    return frame;
  }

  // Declared before the server and the guard that use it, so it is destroyed after them.
  net::io_context io_;
  // Client sockets need an io_context to belong to, but they use blocking calls only, so nothing
  // runs this one.
  net::io_context client_;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work_{
      net::make_work_guard(io_)};
  // These are pointers because the limits are known only when a test calls Start. The server is
  // built on *pages_, so it is declared after it and destroyed first.
  std::unique_ptr<PageHost> pages_;
  std::unique_ptr<HostServer> server_;
  std::thread thread_;
  uint16_t port_ = 0;
};

TEST_F(ServerTest, APageFromAnAllowedOriginCallsTheControl) {
  Start();
  // The host's own origin passes without being registered; the other is the one Start adds with
  // AllowOrigin.
  for (const std::string& origin : {Own(), std::string("https://app.example")}) {
    beast::error_code ec;
    auto ws = Open(origin, Authority(), &ec);
    ASSERT_FALSE(ec) << origin << ": " << ec.message();
    EXPECT_EQ(Read(*ws).at("hello").at("protocol"), json::value(1));
    EXPECT_EQ(Call(*ws, R"({"id":1,"method":"GetLibVersion"})"),
              json::parse(R"({"id":1,"result":"1.0.0.3"})"));
    ws->close(websocket::close_code::normal);
  }
}

TEST_F(ServerTest, RefusesOtherOriginsAndHostNames) {
  Start();
  struct Case {
    std::optional<std::string> origin;
    std::string host;
  };
  // The first four cases keep the right Host and vary the origin, down to the right address with a
  // wrong port; the last three keep the right origin and vary the Host.
  const Case cases[] = {
      {std::nullopt, Authority()},
      {"null", Authority()},
      {"https://evil.example", Authority()},
      {"http://127.0.0.1:1", Authority()},
      {Own(), "evil.example:" + std::to_string(port_)},
      {Own(), "127.0.0.1:1"},
      {Own(), ""},
  };
  for (const Case& c : cases) {
    beast::error_code ec;
    Open(c.origin, c.host, &ec);
    // This error means the host answered the request with something other than a switch to
    // WebSocket; a connection that was merely cut would give another one.
    EXPECT_EQ(ec, websocket::error::upgrade_declined)
        << c.origin.value_or("(none)") << " " << c.host;
  }
}

// Another local user forging the host's own origin gets no page: the host
// serves its own user's pages only, and says so before any upgrade.
TEST_F(ServerTest, AnotherUsersPageIsRefusedBeforeTheUpgrade) {
  if (!CanRunAsOtherUser()) GTEST_SKIP() << "only root can run a test process as another user";
  Start();
  // With the right origin and Host in the request, the user running the client is the only thing
  // left to refuse it by.
  const std::string upgrade = UpgradeRequest();
  const uint16_t port = port_;
  OtherUserChild child([&](int out) {
    const int page = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(page, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        write(page, upgrade.data(), upgrade.size()) != static_cast<ssize_t>(upgrade.size())) {
      // Returning with nothing written leaves the output empty, which the check on `answer` below
      // reports.
      return;
    }
    char buffer[4096];
    // The loop copies until the host ends the connection, so Output holds the whole refusal.
    for (ssize_t n; (n = read(page, buffer, sizeof buffer)) > 0;) {
      if (write(out, buffer, n) != n) return;
    }
  });
  const std::string& answer = child.Output();
  ASSERT_FALSE(answer.empty()) << "the child could not become user " << kOtherUser;
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 403")) << answer;
  EXPECT_NE(answer.find("only the user who runs it"), std::string::npos) << answer;
  EXPECT_EQ(Page::Running(), 0u);
  // The host's own user is served as before.
  auto ws = OpenPage();
  EXPECT_EQ(Call(*ws, R"({"id":1,"dispid":12})").at("result"), json::value("1.0.0.3"));
  ws->close(websocket::close_code::normal);
}

TEST_F(ServerTest, BadMessagesAreAnsweredAndThePageGoesOn) {
  ProtocolLimits protocol;
  // The limit is below the 5000 spaces sent further down, so that message is refused for its size.
  protocol.maxMessageBytes = 1024;
  Start({}, protocol);
  auto ws = OpenPage();
  for (const std::string& bad :
       {std::string("{oops"), std::string(5000, ' '), std::string(R"({"id":[],"method":"x"})")}) {
    auto answer = Call(*ws, bad);
    EXPECT_EQ(answer.at("error").at("name"), json::value("E_INVALIDARG")) << bad.substr(0, 10);
  }
  // The call in this frame is a valid one, so the binary type alone gets it refused. Call switches
  // the stream back to text.
  ws->binary(true);
  ws->write(net::buffer(std::string(R"({"id":1,"dispid":12})")));
  EXPECT_EQ(Read(*ws).at("error").at("name"), json::value("E_INVALIDARG"));
  EXPECT_EQ(Call(*ws, R"({"id":2,"method":"Missing"})").at("error").at("name"),
            json::value("DISP_E_UNKNOWNNAME"));
  EXPECT_EQ(Call(*ws, R"({"id":3,"dispid":12})").at("result"), json::value("1.0.0.3"));
  ws->close(websocket::close_code::normal);
}

TEST_F(ServerTest, PagesPastTheLimitAreToldToComeBackLater) {
  ServerLimits limits;
  limits.maxPages = 2;
  Start(limits);
  auto first = OpenPage();
  auto second = OpenPage();
  beast::error_code ec;
  // The upgrade itself succeeds even with both slots taken; the refusal comes as a close frame in
  // place of the hello.
  auto third = Open(Own(), Authority(), &ec);
  ASSERT_FALSE(ec) << ec.message();
  beast::flat_buffer buffer;
  third->read(buffer, ec);
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(third->reason().code, websocket::close_code::try_again_later);
  // A page that goes makes room.
  first->close(websocket::close_code::normal);
  // The first page's slot comes free some time after its close, so this polls for up to about two
  // seconds. `ec` is left clear only if one of the tries was served, which is what the check after
  // the loop relies on.
  for (int tries = 0; tries < 100; ++tries) {
    auto again = Open(Own(), Authority(), &ec);
    ASSERT_FALSE(ec);
    // The buffer is shared by the tries and read() appends to it, so leftovers would spoil the
    // JSON parsed below.
    buffer.clear();
    again->read(buffer, ec);
    if (!ec) {
      EXPECT_TRUE(
          json::parse(beast::buffers_to_string(buffer.data())).as_object().contains("hello"));
      again->close(websocket::close_code::normal);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(ec) << ec.message();
  second->close(websocket::close_code::normal);
}

// Connections that are no page, however many and however slow, never keep
// a page out: the one that has waited longest makes room.
TEST_F(ServerTest, HeldConnectionsNeverKeepAPageOut) {
  std::string error;
  // Both ends of each connection live in this process, so 600 connections take some 1200
  // descriptors.
  ASSERT_TRUE(server::ReserveDescriptors(4096, &error)) << error;
  Start();
  // Opened ahead of the flood, to show that a page already being served survives it as well as a
  // later one getting in.
  auto active = OpenPage();
  const std::string request = "GET /hello HTTP/1.1\r\nHost: " + Authority() + "\r\n\r\n";
  std::vector<tcp::socket> held;
  for (int i = 0; i < 600; ++i) {
    tcp::socket& socket = held.emplace_back(client_);
    socket.connect({net::ip::make_address("127.0.0.1"), port_});
    // Half the connections sit idle after a full exchange and half never finish their request, so
    // both ways of holding a connection are mixed.
    if (i % 2) {
      // Kept alive after an answer.
      net::write(socket, net::buffer(request));
      beast::flat_buffer buffer;
      http::response<http::string_body> response;
      beast::error_code ec;
      // The error is taken and left unchecked, since the host may let go of a held connection at
      // any moment.
      http::read(socket, buffer, response, ec);
    } else {
      // A request that is never finished.
      net::write(socket, net::buffer(request.substr(0, 10)));
    }
  }
  auto page = OpenPage();
  EXPECT_EQ(Call(*page, R"({"id":1,"dispid":12})").at("result"), json::value("1.0.0.3"));
  EXPECT_EQ(Call(*active, R"({"id":2,"dispid":12})").at("result"), json::value("1.0.0.3"));
  page->close(websocket::close_code::normal);
  active->close(websocket::close_code::normal);
}

// --max-pages is the one limit on pages, however high: every page past it is
// told to come back later, and the open pages go on.
TEST_F(ServerTest, EveryPagePastTheLimitIsToldSoAndTheOpenOnesGoOn) {
  std::string error;
  ASSERT_TRUE(server::ReserveDescriptors(4096, &error)) << error;
  ServerLimits limits;
  // 530 pages take at least 1060 descriptors, counting both ends, hence the reservation above.
  limits.maxPages = 530;
  limits.maxWaiting = 8;
  Start(limits);
  std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> open;
  for (size_t i = 0; i < limits.maxPages; ++i) {
    open.push_back(OpenPage());
    ASSERT_FALSE(HasFatalFailure()) << "page " << i;
  }
  std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> refused;
  // 24 refused pages are three times maxWaiting, so the host has to let go of earlier ones while
  // later ones arrive. None is read until all have been opened.
  for (int i = 0; i < 3 * static_cast<int>(limits.maxWaiting); ++i) {
    beast::error_code ec;
    refused.push_back(Open(Own(), Authority(), &ec));
    ASSERT_FALSE(ec) << "refused page " << i << ": " << ec.message();
  }
  // Each got the close frame that says why; one the host let go of to make
  // room for the next finds its own close's answer cut.
  for (auto& ws : refused) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws->read(buffer, ec);
    EXPECT_TRUE(ec) << "a refused page was served";
    EXPECT_EQ(ws->reason().code, websocket::close_code::try_again_later) << ec.message();
  }
  // The oldest and the newest page stand for the rest of the open ones.
  EXPECT_EQ(Call(*open.front(), R"({"id":1,"dispid":12})").at("result"), json::value("1.0.0.3"));
  EXPECT_EQ(Call(*open.back(), R"({"id":2,"dispid":12})").at("result"), json::value("1.0.0.3"));
  for (auto& ws : open) ws->close(websocket::close_code::normal);
}

// A page is heard when a whole frame comes, not a byte now and then: one
// that trickles a frame it never ends is dropped like a silent one.
TEST_F(ServerTest, APageThatEndsNoFrameIsDropped) {
  ServerLimits limits;
  limits.maxPages = 1;
  limits.idleCheck = std::chrono::milliseconds(20);
  Start(limits);
  {
    auto [socket, pending] = RawPage();
    // Without this, the system could gather the one-byte writes into larger segments, and the page
    // would not trickle.
    socket.set_option(tcp::no_delay(true));
    constexpr size_t kLength = 256 * 1024;
    // 0x81 starts a final text frame; 0xFF sets the mask bit and the length code 127, so an
    // eight-byte length and a four-byte masking key follow.
    std::string header{'\x81', '\xFF'};
    // The cast keeps the low byte of each shift, most significant first: 262144 is 0x40000, so the
    // bytes are 00 00 00 00 00 04 00 00.
    for (int shift = 56; shift >= 0; shift -= 8) header += static_cast<char>(kLength >> shift);
    header.append(4, '\0');
    net::write(socket, net::buffer(header));
    beast::error_code ec;
    // A failed write is how the client learns it was dropped. If none fails, all 256 KiB have been
    // taken and the check below reports it.
    for (size_t i = 0; i < kLength && !ec; ++i) net::write(socket, net::buffer(" ", 1), ec);
    EXPECT_TRUE(ec) << "a page that never ended its frame was kept";
  }
  ExpectTheSlotBack("the dropped page kept its slot");
}

TEST_F(ServerTest, ShutdownEndsPagesAsGoingAwayAndIdleConnectionsAtOnce) {
  Start();
  auto ws = OpenPage();
  // A browser keeps its HTTP connection open after a page has loaded.
  tcp::socket idle(client_);
  idle.connect({net::ip::make_address("127.0.0.1"), port_});
  http::request<http::empty_body> request(http::verb::get, "/hello", 11);
  request.set(http::field::host, Authority());
  request.keep_alive(true);
  http::write(idle, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  // The answer has to be read in full before the shutdown, so that the connection is idle and the
  // later read sees nothing but its end.
  http::read(idle, buffer, response);
  ASSERT_TRUE(response.keep_alive());

  std::promise<void> stopped;
  // TearDown calls Shutdown again, so a second call after this one has to be harmless.
  server_->Shutdown([&stopped] { stopped.set_value(); });
  beast::error_code ec;
  beast::flat_buffer frames;
  while (!ec) ws->read(frames, ec);
  // The loop above also swallows messages that were under way, so `ec` holds what ended the page:
  // a proper close frame, not a cut connection.
  EXPECT_EQ(ec, websocket::error::closed);
  EXPECT_EQ(ws->reason().code, websocket::close_code::going_away);
  http::read(idle, buffer, response, ec);
  // end_of_stream means the connection ended between messages, with no partial response.
  EXPECT_EQ(ec, http::error::end_of_stream);
  EXPECT_EQ(stopped.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST_F(ServerTest, ABurstOfCallsIsAnsweredInOrderAndThePageGivesItsSlotBack) {
  ServerLimits limits;
  limits.maxPages = 1;
  ProtocolLimits protocol;
  // Two calls in flight against a burst of 500 means that most of the burst has to wait its turn.
  protocol.maxCallsInFlight = 2;
  Start(limits, protocol);
  constexpr int kBurst = 500;
  // The first round reads every answer; the second closes with the answers unread. There is one
  // slot, so the second round can only start once the first page has given it back.
  for (const bool readAnswers : {true, false}) {
    auto ws = OpenPageWhenFree();
    ASSERT_TRUE(ws) << "no page slot came free";
    ws->text(true);
    for (int i = 0; i < kBurst; ++i) {
      ws->write(net::buffer(R"({"id":)" + std::to_string(i) + R"(,"dispid":12})"));
    }
    if (readAnswers) {
      for (int i = 0; i < kBurst; ++i) {
        // The whole object is compared, so the ids counting up from 0 prove the order.
        ASSERT_EQ(Read(*ws),
                  json::parse(R"({"id":)" + std::to_string(i) + R"(,"result":"1.0.0.3"})"));
      }
    }
    ws->close(websocket::close_code::normal);
  }
  auto after = OpenPageWhenFree();
  ASSERT_TRUE(after) << "the burst kept the only page slot";
  EXPECT_EQ(Call(*after, R"({"id":1,"dispid":12})").at("result"), json::value("1.0.0.3"));
  after->close(websocket::close_code::normal);
}

TEST_F(ServerTest, APageThatDoesNotReadIsDroppedAndGivesBackWhatItHeld) {
  ServerLimits limits;
  limits.maxPages = 1;
  limits.maxQueuedBytes = 256 * 1024;
  Start(limits);
  // Each answer carries the longest id; the page reads none of them.
  tcp::socket socket(client_);
  socket.open(tcp::v4());
  // A small receive buffer, set before connecting, makes unread answers back up towards the host
  // sooner.
  socket.set_option(net::socket_base::receive_buffer_size(4096));
  socket.connect({net::ip::make_address("127.0.0.1"), port_});
  websocket::stream<tcp::socket> ws(std::move(socket));
  ws.set_option(websocket::stream_base::decorator(
      [origin = Own()](websocket::request_type& r) { r.set(http::field::origin, origin); }));
  ws.handshake(Authority(), "/ws");
  ws.text(true);
  // The host returns the id in its answer, so a long id makes each answer to a simple call long
  // too.
  const std::string call = R"({"id":")" + std::string(kMaxIdBytes, 'i') + R"(","dispid":12})";
  beast::error_code ec;
  // More than the socket buffers take (they grow to tens of MiB on loopback).
  for (int i = 0; i < 400'000 && !ec; ++i) ws.write(net::buffer(call), ec);
  // The client never reads, so a failed write is its only sign that it was dropped.
  EXPECT_TRUE(ec) << "the host took 120 MiB of unread answers";
  // The client stays connected: the host alone must let go.
  ExpectTheSlotBack("the dropped page kept its slot");
}

TEST_F(ServerTest, APageThatGoesWhileItsCallsRunGivesItsSlotBack) {
  ServerLimits limits;
  limits.maxPages = 1;
  Start(limits);
  // One round ends the connection with a plain close, the other forces a reset, as the host may
  // notice the two differently.
  for (const bool reset : {false, true}) {
    auto ws = OpenPageWhenFree();
    ASSERT_TRUE(ws) << "no page slot came free";
    ws->text(true);
    for (int i = 0; i < 100; ++i) {
      ws->write(net::buffer(R"({"id":)" + std::to_string(i) + R"(,"dispid":12})"));
    }
    // No close frame, the answers unread: the page is just gone.
    auto& socket = ws->next_layer();
    // Lingering for zero seconds makes close() throw away unsent data and send a reset.
    if (reset) socket.set_option(net::socket_base::linger(true, 0));
    socket.close();
  }
  ExpectTheSlotBack("a page gone mid-call kept the only slot");
}

TEST_F(ServerTest, ASilentPageIsPingedThenDropped) {
  ServerLimits limits;
  limits.idleCheck = std::chrono::milliseconds(20);
  Start(limits);
  // By hand, so that nothing answers the ping.
  const std::string got = Exchange(UpgradeRequest());
  EXPECT_NE(got.find("\"hello\""), std::string::npos);
  // 89 00 is a ping with an empty payload. The length is passed because the text contains a zero
  // byte.
  EXPECT_NE(got.find(std::string("\x89\x00", 2)), std::string::npos) << "dropped unpinged";
}

// Each ping is owed a pong, but only the latest one must go out: a page that
// pings and reads nothing costs the host no more than one pong.
TEST_F(ServerTest, APingFloodIsOwedOnlyTheLatestPong) {
  Start();
  auto [socket, pending] = RawPage(4096);
  // Pongs of 125 bytes: more than the sockets hold, more than the unread limit.
  constexpr size_t kPings = 200'000;
  // 125 bytes is the most a control frame may carry. With its two-byte header each pong takes 127
  // bytes, so answering all 200,000 would take about 25 MB.
  const std::string payload(125, 'p');
  std::string flood;
  for (size_t i = 0; i < kPings; ++i) flood += PageFrame(0x89, payload);
  flood += PageFrame(0x89, "last") + PageFrame(0x81, R"({"id":1,"dispid":12})");
  // The whole flood is written before anything is read, so this blocking write finishes only if
  // the host keeps reading while its own pongs are stuck.
  net::write(socket, net::buffer(flood));
  size_t pongs = 0;
  std::string lastPong;
  std::string answer;
  // The last pong and the call's answer may come in either order, so the loop waits for both.
  // Other frames, such as the hello, are passed over.
  while (answer.empty() || lastPong != "last") {
    const ServerFrame frame = ReadHostFrame(socket, pending);
    if (frame.opcode == 0xA) {
      ++pongs;
      lastPong = frame.payload;
    } else if (frame.payload.find(R"("id":1)") != std::string::npos) {
      answer = frame.payload;
    }
  }
  EXPECT_EQ(json::parse(answer).at("result"), json::value("1.0.0.3"));
  // What the sockets held when the host stopped sending, and the latest.
  EXPECT_LT(pongs, kPings / 2);
}

// A page's first call sent in the same write as its upgrade is answered.
TEST_F(ServerTest, FramesThatComeWithTheUpgradeAreRead) {
  // Were the call lost, the silent page would be dropped soon.
  ServerLimits limits;
  limits.idleCheck = std::chrono::seconds(1);
  Start(limits);
  const std::string answer = R"({"id":1,"result":"1.0.0.3"})";
  // The answer is searched for in the raw bytes, which works because the host's frames are
  // unmasked. Reading stops as soon as it is there.
  const std::string got =
      Exchange(UpgradeRequest() + PageFrame(0x81, R"({"id":1,"dispid":12})"),
               [&](std::string_view bytes) { return bytes.find(answer) != bytes.npos; });
  EXPECT_NE(got.find(answer), std::string::npos);
}

// The host closes with the code RFC 6455 gives and ends the connection
// itself, without waiting for the page to answer its close (which, here,
// would take an hour).
TEST_F(ServerTest, WhatIsNotWebSocketEndsThePageWithItsCloseCodeAtOnce) {
  ServerLimits limits;
  // A host that waited for the page's close would keep Exchange, and so the test, blocked for that
  // hour.
  limits.closeWait = std::chrono::hours(1);
  Start(limits);
  struct Case {
    const char* what;
    std::string frames;
    uint16_t code;
  };
  // The second case splits one character over two frames: E2 82 begins a three-byte sequence, and
  // the next fragment brings a quote where its last byte belongs. Neither the first frame alone
  // nor the second shows the error, so the check has to carry over between fragments.
  const Case cases[] = {
      {"text not UTF-8", PageFrame(0x81, "{\"id\":1,\"method\":\"\xC0\xAF\"}"), 1007},
      {"text not UTF-8 across fragments", PageFrame(0x01, "\"\xE2\x82") + PageFrame(0x80, "\""),
       1007},
      {"close of one byte", PageFrame(0x88, "\x03"), 1002},
      {"close code 1005", PageFrame(0x88, PageClose(1005)), 1002},
      {"close reason not UTF-8", PageFrame(0x88, PageClose(1000, "\xFF")), 1007},
      {"length with its top bit set", std::string("\x81\xFF\x80\0\0\0\0\0\0\x01\0\0\0\0", 14),
       1002},
      {"unmasked", PageFrame(0x81, "{}", false), 1002},
  };
  for (const Case& c : cases) {
    const auto frames = ServerFrames(Exchange(UpgradeRequest() + c.frames));
    ASSERT_FALSE(frames.empty()) << c.what;
    // Other frames, such as the hello, may come first, but the close has to be the last thing
    // sent.
    EXPECT_EQ(frames.back().opcode, 8) << c.what;
    // The first two payload bytes are the close code; any reason text after them is not compared.
    EXPECT_EQ(frames.back().payload.substr(0, 2), PageClose(c.code)) << c.what;
  }
}

TEST_F(ServerTest, EveryCallSettlesUpToTheAnnouncedLimitAndPastIt) {
  ProtocolLimits small;
  small.maxMessageBytes = 1024;
  Start({}, small);
  beast::error_code ec;
  // Open is used instead of OpenPage because the hello has to be read here, for the limit it
  // announces.
  auto ws = Open(Own(), Authority(), &ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(Read(*ws).at("hello").at("maxMessageBytes"), json::value(1024));
  struct Case {
    std::string message;
    json::value id;
    const char* outcome;  // "result" or an error name
  };
  // The first message is over the 1024-byte limit and the third is JSON cut short, yet both
  // answers must carry the message's id so that the page can settle the right call. The second has
  // a lone surrogate escape in its argument and still gets a result.
  const Case cases[] = {
      {R"({"id":42,"method":"OrvSHA1","args":[")" + std::string(5000, 'a') + R"(",5000]})", 42,
       "E_INVALIDARG"},
      {R"({"id":"s","method":"OrvSHA1","args":["\ud800",1]})", "s", "result"},
      {R"({"id":43,"method":"OrvSHA1","args":["abc",3)", 43, "E_INVALIDARG"},
  };
  for (const Case& c : cases) {
    auto answer = Call(*ws, c.message).as_object();
    EXPECT_EQ(answer.at("id"), c.id) << c.message.substr(0, 40);
    if (std::string_view(c.outcome) == "result") {
      EXPECT_TRUE(answer.contains("result")) << answer;
    } else {
      EXPECT_EQ(answer.at("error").at("name"), json::value(c.outcome)) << answer;
    }
  }
  ws->close(websocket::close_code::normal);
}

TEST_F(ServerTest, TheDefaultLimitFitsADigestOfAFewMiBOfText) {
  Start();
  auto ws = OpenPage();
  const std::string text(3 * 1024 * 1024, 'x');
  unsigned char digest[SHA_DIGEST_LENGTH];
  // The expected digest is computed here with OpenSSL, independently of the control's answer.
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  const std::string hex = ToHex(digest);
  const std::string call = R"({"id":1,"method":"OrvSHA1","args":[")" + text + R"(",)" +
                           std::to_string(text.size()) + "]}";
  EXPECT_EQ(Call(*ws, call), json::parse(R"({"id":1,"result":")" + hex + R"("})"));
  ws->close(websocket::close_code::normal);
}

TEST_F(ServerTest, ServesItsOwnFilesOnly) {
  Start();
  auto page = Get("/");
  EXPECT_EQ(page.result(), http::status::ok);
  EXPECT_NE(page.body().find("varkel.js"), std::string::npos);
  EXPECT_NE(page[http::field::content_type].find("text/html"), std::string::npos);
  EXPECT_NE(page["Content-Security-Policy"].find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_EQ(Get("/varkel.js").result(), http::status::ok);
  EXPECT_EQ(Get("/varkel.mjs").result(), http::status::ok);
  EXPECT_EQ(Get("/varkel.d.ts").result(), http::status::ok);
  // A target has to match a served name exactly: a different case, a trailing slash, an added
  // folder or encoded dots all give 404.
  for (const char* target : {"/../CMakeLists.txt", "/web/varkel.js", "/%2e%2e/etc/passwd",
                             "//etc/passwd", "/varkel.js/", "/VARKEL.JS", "/index.html/.."}) {
    EXPECT_EQ(Get(target).result(), http::status::not_found) << target;
  }
  // The path exists, so the refusal is for the method, not the target.
  EXPECT_EQ(Get("/", std::nullopt, http::verb::post).result(), http::status::method_not_allowed);
  // A plain GET without upgrade headers is told to upgrade; it is not answered as an unknown path.
  EXPECT_EQ(Get("/ws").result(), http::status::upgrade_required);
}

TEST_F(ServerTest, OnlyAllowedOriginsMayReadAcrossOrigins) {
  Start();
  auto allowed = Get("/hello", std::string("https://app.example"));
  EXPECT_EQ(allowed[http::field::access_control_allow_origin], "https://app.example");
  EXPECT_EQ(json::parse(allowed.body()).at("protocol"), json::value(1));
  // The request is still answered with 200. What keeps the body from the other origin's script is
  // the browser, which withholds it when the allow header is absent.
  auto other = Get("/hello", std::string("https://evil.example"));
  EXPECT_EQ(other.result(), http::status::ok);
  EXPECT_EQ(other.count(http::field::access_control_allow_origin), 0u);
  EXPECT_EQ(Get("/varkel.mjs", std::string("https://evil.example"))
                .count(http::field::access_control_allow_origin),
            0u);
}

}  // namespace
}  // namespace varkel::host
