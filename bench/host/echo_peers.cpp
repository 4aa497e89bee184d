/*
 * Runs two loopback WebSocket servers, each with its own io_context and a thread owned by its
 * State. The echo server accepts asynchronously and gives each connection either a chain of
 * callbacks on that thread or a detached blocking thread. The broadcaster accepts its clients in a
 * blocking loop, then sleeps on a pipe whose bytes tell it to send or to quit. Both are listening
 * before their constructors return, so Port() can be used at once.
 */
#include "echo_peers.h"

#include <pthread.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdlib>
#include <thread>
#include <vector>

namespace varkel::host::bench {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Each pending handler holds a shared_ptr to the connection, which keeps it alive between
// operations; an error starts no new one, so the last reference goes.
class AsyncEcho : public std::enable_shared_from_this<AsyncEcho> {
 public:
  explicit AsyncEcho(tcp::socket socket) : ws_(std::move(socket)) {}
  void Run() {
    ws_.async_accept([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->Read();
    });
  }

 private:
  void Read() {
    buffer_.clear();
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;
      self->ws_.text(self->ws_.got_text());
      // Sends straight from buffer_, so the next Read(), which clears it, must wait for this write
      // to complete.
      self->ws_.async_write(self->buffer_.data(), [self](beast::error_code written, size_t) {
        if (!written) self->Read();
      });
    });
  }
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
};

void BlockingEcho(tcp::socket socket) {
  try {
    websocket::stream<tcp::socket> ws(std::move(socket));
    ws.accept();
    beast::flat_buffer buffer;
    for (;;) {
      buffer.clear();
      // Throws once the client closes or drops, which is the way out of the loop.
      ws.read(buffer);
      ws.text(ws.got_text());
      ws.write(buffer.data());
    }
  } catch (const std::exception&) {
    // The client went.
  }
}

}  // namespace

struct EchoServer::State {
  explicit State(Threads t) : threads(t), acceptor(io, {net::ip::make_address("127.0.0.1"), 0}) {}

  void Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      socket.set_option(tcp::no_delay(true));
      if (threads == Threads::kOneIoThread) {
        std::make_shared<AsyncEcho>(std::move(socket))->Run();
      } else {
        std::thread(BlockingEcho, std::move(socket)).detach();
      }
      Accept();
    });
  }

  Threads threads;
  net::io_context io{1};
  tcp::acceptor acceptor;
  std::thread thread;
};

EchoServer::EchoServer(Threads threads) : state_(std::make_unique<State>(threads)) {
  // Queued before the thread starts, since io.run() returns at once when it has no work.
  state_->Accept();
  state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

EchoServer::~EchoServer() {
  // The accept is always pending again, so without this run() would not return and the join would
  // hang.
  state_->io.stop();
  state_->thread.join();
}

uint16_t EchoServer::Port() const {
  return state_->acceptor.local_endpoint().port();
}

struct BroadcastServer::State {
  State(size_t clients, std::string text)
      : frame(std::move(text)), acceptor(io, {net::ip::make_address("127.0.0.1"), 0}) {
    if (::pipe(trigger) != 0) std::abort();
    thread = std::thread([this, clients] { Run(clients); });
  }
  // The quit byte queues behind earlier triggers, so their rounds are written before the thread
  // ends.
  ~State() {
    const char stop = 'q';
    if (::write(trigger[1], &stop, 1) != 1) std::abort();
    thread.join();
    ::close(trigger[0]);
    ::close(trigger[1]);
  }

  void Run(size_t clients) {
    std::vector<websocket::stream<tcp::socket>> pages;
    pages.reserve(clients);
    // Handshakes finish one client at a time; triggers sent meanwhile wait in the pipe.
    while (pages.size() < clients) {
      tcp::socket socket = acceptor.accept();
      socket.set_option(tcp::no_delay(true));
      pages.emplace_back(std::move(socket)).accept();
      pages.back().text(true);
    }
    // One byte is one round: two triggers with 16 clients make 32 writes.
    for (char c = 0; ::read(trigger[0], &c, 1) == 1 && c != 'q';) {
      for (auto& page : pages) {
        beast::error_code ignored;
        // A failed write to one page must not keep the frame from the rest.
        page.write(net::buffer(frame), ignored);
      }
    }
  }

  std::string frame;
  net::io_context io{1};
  tcp::acceptor acceptor;
  int trigger[2] = {-1, -1};
  std::thread thread;
};

BroadcastServer::BroadcastServer(size_t clients, std::string frame)
    : state_(std::make_unique<State>(clients, std::move(frame))) {}

BroadcastServer::~BroadcastServer() = default;

uint16_t BroadcastServer::Port() const {
  return state_->acceptor.local_endpoint().port();
}

void BroadcastServer::Trigger() {
  const char go = 'g';
  if (::write(state_->trigger[1], &go, 1) != 1) std::abort();
}

std::chrono::nanoseconds BroadcastServer::Cpu() const {
  clockid_t clock;
  timespec now{};
  if (::pthread_getcpuclockid(state_->thread.native_handle(), &clock) != 0 ||
      ::clock_gettime(clock, &now) != 0) {
    std::abort();
  }
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace varkel::host::bench
