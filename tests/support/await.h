// Bounded polling for tests that wait on another thread or process.
#pragma once

#include <chrono>
#include <thread>

namespace varkel::test {

// Polls until the condition holds; false once `patience` has passed.
template <class Condition>
bool Await(Condition condition, std::chrono::milliseconds patience = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace varkel::test
