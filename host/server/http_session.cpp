// HTTP on one connection: the Host check, the fixed files, /hello, and the
// Origin check before /ws becomes a page.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>
#include <iostream>

#include "control/version.h"
#include "host/server/connection.h"
#include "host/server/loopback.h"
#include "host/server/socket_owner.h"
#include "host/server/web_files.h"
#include "host/variant_json.h"

namespace varkel::host::server {

namespace websocket = beast::websocket;

namespace {

// One deadline covers waiting for a request, reading it and writing the reply, as Reply does not
// renew it; an idle kept-alive connection is closed when it passes.
constexpr auto kRequestTimeout = std::chrono::seconds(30);
// A longer header fails the read, which closes the connection without a reply.
constexpr size_t kHeaderLimit = 8 * 1024;

// Loops from Read to Route to Reply and back while the connection is kept alive. The handler of
// the pending read or write holds the only lasting shared_ptr; once none is pending, the session
// is destroyed and slot_ gives up its place.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<HostServer::Shared> server)
      : stream_(std::move(socket)), slot_(std::move(server)) {}

  void Run() {
    // Weak pointers, as an owning one in the server's maps would keep the session, and so the slot
    // that removes the entry, alive for good.
    slot_.OnShutdown([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->Close();
    });
    slot_.Waiting([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->Close();
    });
    Read();
  }

 private:
  HostServer::Shared& Server() { return slot_.Server(); }

  void Read() {
    // A parser takes one message, so each request gets a new one; buffer_ stays, as it may already
    // hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    stream_.expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) return self->Close();
                       self->Route(self->parser_->release());
                     });
  }

  // The order matters: Host is checked for every path, then /ws has its own checks, then come the
  // method and the fixed paths. Each branch sends one reply or hands the socket on, then returns,
  // so two writes never overlap.
  void Route(http::request<http::empty_body> request) {
    auto& server = Server();
    const auto host = HeaderOf(request, http::field::host);
    if (!host || !IsLoopbackHostHeader(*host, server.port)) {
      Log("refused a request for another host name");
      return Reply(request, http::status::forbidden, "text/plain; charset=utf-8",
                   "This host answers only to loopback names.\n");
    }
    const auto target = std::string_view(request.target().data(), request.target().size());
    const auto path = target.substr(0, target.find('?'));
    const auto origin = HeaderOf(request, http::field::origin);
    // Only /ws is refused on this; elsewhere it decides whether a reply may carry the CORS header.
    // It is false when there is no Origin, so origin has a value wherever it is true.
    const bool allowed = server.origins->Allows(origin);
    if (path == "/ws") {
      if (!websocket::is_upgrade(request)) {
        return Reply(request, http::status::upgrade_required, "text/plain; charset=utf-8",
                     "A WebSocket for varkel.js.\n");
      }
      if (std::string whose; !OwnUsersPage(&whose)) {
        Log("refused a page of another user: " + whose);
        request.keep_alive(false);  // nothing more for them on it
        return Reply(request, http::status::forbidden, "text/plain; charset=utf-8",
                     "This host serves only the user who runs it: start your own (varkel doctor "
                     "tells who holds this port).\n");
      }
      if (!allowed) {
        Log("refused a page from origin " + std::string(origin.value_or("(none)")));
        return Reply(request, http::status::forbidden, "text/plain; charset=utf-8",
                     "This origin may not use the security key.\n");
      }
      stream_.expires_never();
      const auto early = buffer_.data();
      // early points into buffer_, so it is good only while this session lives; with no operation
      // left pending, that ends soon after the return.
      ServeWebSocket(stream_.release_socket(), slot_.Shared(), std::move(request),
                     {static_cast<const char*>(early.data()), early.size()});
      return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      return Reply(request, http::status::method_not_allowed, "text/plain; charset=utf-8",
                   "Only GET and HEAD.\n");
    }
    if (path == "/favicon.ico") {
      return Reply(request, http::status::no_content, "image/x-icon", "");
    }
    if (path == "/hello") {
      // Lets varkel.js tell "not running" from "origin not allowed": a page
      // from another origin can see that we answered, not what.
      return Reply(request, http::status::ok, "application/json",
                   boost::json::serialize(boost::json::object{{"protocol", kProtocolVersion},
                                                              {"version", ToUtf8(kLibVersion)}}),
                   allowed ? origin : std::nullopt);
    }
    if (path == "/status") {
      // For local tools (varkel doctor), never for a page: a browser names
      // the page's origin, and no CORS header would let it read this anyway.
      if (origin) {
        return Reply(request, http::status::forbidden, "text/plain; charset=utf-8",
                     "Not for web pages.\n");
      }
      return Reply(request, http::status::ok, "application/json", server.status);
    }
    if (const WebFile* file = FindWebFile(path)) {
      return Reply(request, http::status::ok, file->contentType, file->body,
                   allowed ? origin : std::nullopt);
    }
    Reply(request, http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");
  }

  // Whether the page's end of the connection is held by the host's own user;
  // *whose says who holds it otherwise, or why that cannot be told.
  bool OwnUsersPage(std::string* whose) {
    beast::error_code ec;
    const auto page = stream_.socket().remote_endpoint(ec);
    const auto ours = stream_.socket().local_endpoint(ec);
    if (ec) {
      *whose = "its connection is gone";
      return false;
    }
    std::string error;
    const auto owner = OwnerOfConnection(page, ours, &error);
    // An owner that cannot be told is refused like a foreign one.
    if (!owner) {
      *whose = "its owner cannot be told (" + error + ")";
      return false;
    }
    if (*owner == Server().user) return true;
    *whose = owner->name + " (" + owner->id + "), the host serves " + Server().user.name;
    return false;
  }

  // The response is on the heap and held by the write handler, because async_write uses it until
  // it completes. Header values and body are copied in, so the views need to last only for this
  // call.
  void Reply(const http::request<http::empty_body>& request, http::status status,
             std::string_view contentType, std::string_view body,
             std::optional<std::string_view> corsOrigin = std::nullopt) {
    auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
    response->set(http::field::server, "varkel-host");
    response->set(http::field::content_type, contentType);
    response->set(http::field::cache_control, "no-cache");
    response->set("X-Content-Type-Options", "nosniff");
    response->set("Referrer-Policy", "no-referrer");
    response->set(http::field::vary, "Origin");
    if (contentType.starts_with("text/html")) {
      const auto host = HeaderOf(request, http::field::host).value_or("");
      response->set("Content-Security-Policy",
                    "default-src 'self'; connect-src 'self' ws://" + std::string(host) +
                        "; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
      response->set("X-Frame-Options", "DENY");
    }
    if (corsOrigin) response->set(http::field::access_control_allow_origin, *corsOrigin);
    // HEAD gets the length a GET would, without the body: for a body of 1200 bytes, Content-Length
    // is 1200 and nothing follows the header.
    if (request.method() != http::verb::head) response->body() = body;
    response->content_length(body.size());
    response->keep_alive(request.keep_alive());
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code ec, size_t) {
                        if (ec || !response->keep_alive()) return self->Close();
                        self->Read();
                      });
  }

  // May run again for the same session: closing cancels the pending read or write, whose handler
  // comes here with the error. The second pass only meets errors that are ignored.
  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  ConnectionSlot slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
};

}  // namespace

void Log(const std::string& line) {
  std::cerr << "varkel-host: " << line << std::endl;
}

// The view points into the request and is good only while that lives unchanged.
std::optional<std::string_view> HeaderOf(const http::request<http::empty_body>& request,
                                         http::field field) {
  auto it = request.find(field);
  if (it == request.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

// The shared_ptr must exist before Run, since weak_from_this and shared_from_this work only once
// one owns the session.
void ServeHttp(tcp::socket socket, std::shared_ptr<HostServer::Shared> server) {
  std::make_shared<HttpSession>(std::move(socket), std::move(server))->Run();
}

}  // namespace varkel::host::server
