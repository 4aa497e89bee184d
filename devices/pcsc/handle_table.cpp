/*
 * Maps 32-bit handles to connections under one mutex, which each method holds for its whole body.
 * Connections go in and come out by value, so a result stays readable after its entry is gone.
 * Connecting and disconnecting the card itself is left to the caller.
 */
#include "handle_table.h"

namespace varkel::pcsc {

uint32_t HandleTable::Add(Connection connection) {
  std::lock_guard lock(mutex_);
  // After a wrap the counter skips 0 and the handles still in use.
  while (next_ == 0 || connections_.contains(next_)) ++next_;
  uint32_t handle = next_++;
  connections_.emplace(handle, connection);
  return handle;
}

std::optional<Connection> HandleTable::Find(uint32_t handle) const {
  std::lock_guard lock(mutex_);
  auto it = connections_.find(handle);
  if (it == connections_.end()) return std::nullopt;
  return it->second;
}

std::optional<Connection> HandleTable::Remove(uint32_t handle) {
  std::lock_guard lock(mutex_);
  auto it = connections_.find(handle);
  if (it == connections_.end()) return std::nullopt;
  // Copied before the erase, which invalidates the iterator. When two threads remove the same
  // handle, one gets the connection and the other nullopt.
  Connection connection = it->second;
  connections_.erase(it);
  return connection;
}

std::vector<Connection> HandleTable::RemoveAll() {
  std::lock_guard lock(mutex_);
  std::vector<Connection> all;
  for (const auto& [handle, connection] : connections_) all.push_back(connection);
  connections_.clear();
  return all;
}

}  // namespace varkel::pcsc
