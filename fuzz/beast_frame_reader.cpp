#include "beast_frame_reader.h"

#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace varkel::fuzz {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

Outcome ReadWithBeast(std::string_view bytes, size_t messageLimit, beast::error_code* error) {
  static constexpr std::string_view kUpgrade =
      "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  boost::asio::io_context io;
  beast::test::stream input(io, std::string(kUpgrade) + std::string(bytes));
  beast::test::stream peer(io);
  input.connect(peer);
  input.close_remote();  // the end of the bytes reads as the end of the stream
  websocket::stream<beast::test::stream&> ws(input);
  ws.read_message_max(messageLimit);
  ws.accept();
  Outcome outcome;
  for (;;) {
    beast::flat_buffer buffer;
    beast::error_code& ec = *error;
    ws.read(buffer, ec);
    if (!ec) {
      outcome.messages.push_back({ws.got_text(), false, beast::buffers_to_string(buffer.data())});
      continue;
    }
    if (ec == websocket::error::closed) {
      outcome.end = Outcome::End::kClose;
      outcome.code = static_cast<uint16_t>(ws.reason().code);  // none is 0
    } else if (ec == boost::asio::error::eof) {
      outcome.end = Outcome::End::kNeedMore;
    } else {
      // The close code RFC 6455 gives for the failure.
      outcome.end = Outcome::End::kFailed;
      if (ec == websocket::error::message_too_big) {
        outcome.code = 1009;
      } else if (ec == websocket::error::bad_frame_payload ||
                 ec == websocket::error::bad_close_payload) {
        outcome.code = 1007;
      } else {
        outcome.code = 1002;
      }
    }
    return outcome;
  }
}

}  // namespace varkel::fuzz
