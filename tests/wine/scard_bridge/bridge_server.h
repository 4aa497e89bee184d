// The Linux side of the test bridge: takes the SCard calls of the test-only
// winscard.dll on a loopback port and makes them on pcsc-lite.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace varkel::bridge {

class BridgeServer {
 public:
  BridgeServer();  // listens on 127.0.0.1, a port of the system's choice
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;
  uint16_t port() const { return port_; }

 private:
  void Accept();
  void Serve(int connection);

  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::set<int> connections_;
  std::set<long> contexts_;  // made through the bridge and not released
  std::vector<std::thread> servers_;
};

}  // namespace varkel::bridge
