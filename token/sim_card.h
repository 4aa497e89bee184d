// The simulated card: APDU in, answer out, as a real key of this kind answers
// every command the control sends. Its state lives in a token image (JSON)
// that is written back atomically after every change. One caller at a time:
// a card shared between threads is guarded by its owner.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace varkel::token {

class SimCard {
 public:
  // Loads the image; null with *error set when it is missing or malformed.
  static std::unique_ptr<SimCard> Open(const std::filesystem::path& image, std::string* error);
  virtual ~SimCard() = default;

  virtual std::vector<uint8_t> Atr() const = 0;
  // One command APDU in; the answer out: its data followed by SW1 SW2.
  virtual std::vector<uint8_t> Transmit(std::span<const uint8_t> command) = 0;
  // Power cycle or reset: a new card session (verification state is cleared).
  virtual void Reset() = 0;
};

}  // namespace varkel::token
