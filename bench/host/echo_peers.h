// The bare transports varkel-host is measured beside: WebSocket echo servers
// built on the same Beast, in this process, on a free loopback port.
#pragma once

#include <cstdint>
#include <memory>

namespace varkel::host::bench {

class EchoServer {
 public:
  enum class Threads {
    kOneIoThread,    // every connection on one Asio thread, as the host's I/O thread
    kPerConnection,  // a blocking thread for each connection
  };
  explicit EchoServer(Threads threads);
  ~EchoServer();
  uint16_t Port() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace varkel::host::bench
