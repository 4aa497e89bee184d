// The contract's card handles are 32 bits wide; PC/SC's need not be. Each
// connection gets a handle of ours, never 0, and a handle that was
// disconnected never reaches PC/SC again.
#pragma once

#include "scard.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace varkel::pcsc {

struct Connection {
  SCARDHANDLE card = 0;
  DWORD protocol = 0;  // SCARD_PROTOCOL_T0 or _T1, as negotiated
};

class HandleTable {
 public:
  uint32_t Add(Connection connection);
  std::optional<Connection> Find(uint32_t handle) const;
  std::optional<Connection> Remove(uint32_t handle);
  std::vector<Connection> RemoveAll();

 private:
  mutable std::mutex mutex_;
  std::unordered_map<uint32_t, Connection> connections_;
  uint32_t next_ = 1;
};

}  // namespace varkel::pcsc
