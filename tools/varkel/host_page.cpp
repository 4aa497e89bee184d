#include "host_page.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>

#include "host/server/loopback.h"

namespace varkel::cli {

namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
namespace net = boost::asio;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {
// A host that answers at all answers at once; this only bounds a stuck one.
constexpr std::chrono::seconds kPatience{10};
}  // namespace

struct HostPage::Connection {
  net::io_context io;
  // Built from io, so io must stay declared first: it is then constructed before the stream and
  // destroyed after it.
  websocket::stream<beast::tcp_stream> ws{io};

  std::optional<json::object> Read(std::string* error) {
    for (;;) {
      // A fresh buffer for each message, because ws.read appends to what the buffer already holds.
      beast::flat_buffer buffer;
      beast::error_code ec;
      beast::get_lowest_layer(ws).expires_after(kPatience);
      ws.read(buffer, ec);
      if (ec) {
        *error = "the host closed the page: " + ec.message();
        return std::nullopt;
      }
      json::error_code parseError;
      auto message = json::parse(beast::buffers_to_string(buffer.data()), parseError);
      if (parseError || !message.is_object()) {
        *error = "the host sent something that is no message of its protocol";
        return std::nullopt;
      }
      // Notices and key events are for pages that show them.
      if (!message.as_object().contains("notice") && !message.as_object().contains("call")) {
        return std::move(message.as_object());
      }
    }
  }
};

HostPage::~HostPage() {
  // Connect's early returns destroy a page too, perhaps before its handshake. Closing can then
  // fail, and the error-code overload keeps that from throwing out of a destructor.
  if (connection_) {
    beast::error_code ignored;
    connection_->ws.close(websocket::close_code::normal, ignored);
  }
}

std::unique_ptr<HostPage> HostPage::Connect(const std::string& address, std::string* error,
                                            const std::string& origin, int* httpStatus) {
  auto endpoint = host::ParseListenAddress(address, error);
  if (!endpoint) return nullptr;
  const std::string authority = host::UrlAuthority(*endpoint);
  std::unique_ptr<HostPage> page(new HostPage);
  page->connection_ = std::make_unique<Connection>();
  auto& ws = page->connection_->ws;
  beast::error_code ec;
  beast::get_lowest_layer(ws).expires_after(kPatience);
  beast::get_lowest_layer(ws).connect(*endpoint, ec);
  if (ec) {
    *error = "no host answers at " + authority + ": " + ec.message();
    return nullptr;
  }
  // By default the host's own origin, which it always allows.
  const std::string from = origin.empty() ? "http://" + authority : origin;
  ws.set_option(websocket::stream_base::decorator(
      [from](websocket::request_type& r) { r.set(http::field::origin, from); }));
  websocket::response_type response;
  ws.handshake(response, authority, "/ws", ec);
  if (ec) {
    *error = "the host at " + authority + " refused a page: " + ec.message();
    if (response.result_int() != 0)
      *error += " (HTTP " + std::to_string(response.result_int()) + ")";
    if (httpStatus) *httpStatus = static_cast<int>(response.result_int());
    return nullptr;
  }
  auto hello = page->connection_->Read(error);
  const auto* greeting = hello ? hello->if_contains("hello") : nullptr;
  if (!greeting || !greeting->is_object() || !greeting->as_object().contains("protocol") ||
      !greeting->as_object().at("protocol").is_int64()) {
    if (hello) *error = "the server at " + authority + " did not greet as a varkel host";
    return nullptr;
  }
  page->hello_ = greeting->as_object();
  page->protocol_ = static_cast<int>(greeting->as_object().at("protocol").as_int64());
  if (const auto* version = greeting->as_object().if_contains("version");
      version && version->is_string()) {
    page->version_ = version->as_string();
  }
  return page;
}

std::optional<json::object> HostPage::Call(const std::string& method, const json::array& args,
                                           std::string* error) {
  // The id is used up even if the write fails, so a later call never shares it.
  const int64_t id = nextId_++;
  const std::string text =
      json::serialize(json::object{{"id", id}, {"method", method}, {"args", args}});
  auto& ws = connection_->ws;
  beast::error_code ec;
  ws.text(true);
  beast::get_lowest_layer(ws).expires_after(kPatience);
  ws.write(net::buffer(text), ec);
  if (ec) {
    *error = "the host closed the page: " + ec.message();
    return std::nullopt;
  }
  for (;;) {
    auto answer = connection_->Read(error);
    if (!answer) return std::nullopt;
    // Answers with another id, or none, are dropped. Call 2 skips a leftover {"id":1,...} and
    // returns {"id":2,...}, even when that holds an error from the method.
    if (const auto* got = answer->if_contains("id"); got && *got == json::value(id)) return answer;
  }
}

std::optional<json::value> HostStatus(const std::string& address, std::string* error) {
  auto endpoint = host::ParseListenAddress(address, error);
  if (!endpoint) return std::nullopt;
  net::io_context io;
  beast::tcp_stream stream(io);
  beast::error_code ec;
  stream.expires_after(kPatience);
  stream.connect(*endpoint, ec);
  http::request<http::empty_body> request(http::verb::get, "/status", 11);
  request.set(http::field::host, host::UrlAuthority(*endpoint));
  if (!ec) http::write(stream, request, ec);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(1024 * 1024);
  if (!ec) http::read(stream, buffer, parser, ec);
  if (ec) {
    *error = "the host did not answer /status: " + ec.message();
    return std::nullopt;
  }
  if (parser.get().result() != http::status::ok) {
    *error = "the host has no /status (HTTP " + std::to_string(parser.get().result_int()) +
             "): an older varkel-host";
    return std::nullopt;
  }
  json::error_code parseError;
  auto status = json::parse(parser.get().body(), parseError);
  if (parseError || !status.is_object()) {
    *error = "the host's /status is no JSON object";
    return std::nullopt;
  }
  return status;
}

}  // namespace varkel::cli
