// The bare transports varkel-host is measured beside: WebSocket echo servers
// and a broadcaster built on the same Beast, in this process, on a free
// loopback port.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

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

// One thread that takes `clients` WebSockets, then at each Trigger() writes
// `frame` to every one of them in turn. Exactly that many must connect.
class BroadcastServer {
 public:
  BroadcastServer(size_t clients, std::string frame);
  ~BroadcastServer();
  uint16_t Port() const;
  void Trigger();
  // CPU time its thread has used.
  std::chrono::nanoseconds Cpu() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace varkel::host::bench
