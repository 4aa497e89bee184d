// What a PIN leaves in the host's memory, found as an attacker would: by
// scanning the process's own memory for the PIN's text, in UTF-8 and in
// UTF-16, after the calls that carried it are over and the page is gone.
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
#include "host/page/page.h"
#include "host/server/host_server.h"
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

// Sends three generated PINs through a real server and WebSocket, shuts everything down and then
// scans. Client, server thread and page must all be finished first, because one still running
// could rightly hold a PIN.
TEST_F(SecretMemoryTest, NoPinTextIsLeftAfterThePinCallsAndThePage) {
  std::string error;
  auto controls = ControlSource::Load({"", "", "sim"}, &error);
  ASSERT_TRUE(controls) << error;
  NoticeBoard notices;
  PageHost pages{*controls, notices, {}};
  net::io_context io;
  HostServer server(io, pages, {});
  // Port 0 lets the system pick a free one; the client reads it back from LocalEndpoint.
  ASSERT_TRUE(server.Listen({net::ip::make_address("127.0.0.1"), 0}, &error)) << error;
  server.Start();
  std::thread ioThread([&io] { io.run(); });

  const HiddenPin first = MakePin(1), second = MakePin(2), third = MakePin(3);
  {
    // The client lives in its own block, so its connection and buffers are gone before the scan.
    net::io_context client;
    websocket::stream<tcp::socket> ws(client);
    const uint16_t port = server.LocalEndpoint().port();
    ws.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
    const std::string authority = "127.0.0.1:" + std::to_string(port);
    // Names the server's own address as the origin, which the origin policy accepts without an
    // entry.
    ws.set_option(websocket::stream_base::decorator([authority](websocket::request_type& r) {
      r.set(beast::http::field::origin, "http://" + authority);
    }));
    ws.handshake(authority, "/ws");
    ws.text(true);
    auto call = [&](auto write) {
      std::string text;
      // Each request is shorter than 256 bytes, so the text never moves while a PIN is written
      // into it, and the wipe after sending reaches the only copy made here.
      text.reserve(256);
      write(text);
      ws.write(net::buffer(text));
      std::fill(text.begin(), text.end(), '\0');
      // Messages without an id, such as the hello, are read and dropped until the answer arrives.
      for (;;) {
        beast::flat_buffer buffer;
        ws.read(buffer);
        auto answer = json::parse(beast::buffers_to_string(buffer.data())).as_object();
        if (answer.contains("id")) return answer;
      }
    };
    auto ok = [](const json::object& answer) {
      return answer.contains("result") && answer.at("result") == json::value("S_OK");
    };
    EXPECT_TRUE(call([](std::string& t) {
                  t = R"({"id":1,"method":"OpenDevice","args":[0]})";
                }).contains("result"));
    // The calls build on each other: this one replaces the starting PIN with the first, the next
    // must give the first as the old PIN to set the second, and the unlock then sets the third.
    // The first PIN thus travels both as a new and as an old one.
    EXPECT_TRUE(ok(call([&](std::string& t) {
      t += R"({"id":2,"method":"ChangeUserPin","args":[0,"1234",")";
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
    ws.close(websocket::close_code::normal);
  }
  server.Shutdown();
  ioThread.join();
  // A page may outlast its connection for a moment, so the scan waits for the last one and gives
  // up after ten seconds.
  ASSERT_TRUE(Page::WaitUntilNoneRunning(std::chrono::seconds(10)));

  // The scan finds a PIN that is there, in either form.
  const HiddenPin probe = MakePin(4);
  // Without this check a scanner that finds nothing at all would pass the test. The probe has its
  // own seed, so its text cannot be mistaken for one of the three PINs.
  auto* plain = new std::string;
  probe.WriteInto(*plain);
  auto* wide = new std::u16string(plain->begin(), plain->end());
  EXPECT_TRUE(MemoryHolds(probe, 1));
  EXPECT_TRUE(MemoryHolds(probe, 2));
  // Wiped before the release, as freeing a string does not clear its memory.
  std::fill(plain->begin(), plain->end(), '\0');
  std::fill(wide->begin(), wide->end(), u'\0');
  delete plain;
  delete wide;

  for (const HiddenPin* pin : {&first, &second, &third}) {
    // A PIN arrives as UTF-8 JSON and is handed to the control as UTF-16, so either form could be
    // left over.
    for (const size_t unit : {size_t{1}, size_t{2}}) {
      EXPECT_FALSE(MemoryHolds(*pin, unit))
          << "PIN " << (pin - &first) + 1 << " as " << (unit == 1 ? "UTF-8" : "UTF-16");
    }
  }
}

}  // namespace
}  // namespace varkel::host
