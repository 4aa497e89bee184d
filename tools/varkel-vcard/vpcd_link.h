// The simulated card behind vsmartcard's vpcd reader driver. vpcd frames
// every message with a 2-byte big-endian length; a 1-byte payload is a
// control (0 power off, 1 power on, 2 reset, 4 send the ATR), anything else
// is a command APDU, answered with its data and status word.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "token/sim_card.h"

namespace varkel::vcard {

constexpr uint16_t kDefaultPort = 35963;

// What the card sends back for one payload; nothing for a control that has
// no answer (and for payloads that are no message at all).
std::optional<std::vector<uint8_t>> Answer(token::SimCard& card, std::span<const uint8_t> payload);

enum class ServeEnd {
  kPeerClosed,   // vpcd closed the connection between frames
  kStopped,      // stopFd became readable
  kBrokenFrame,  // vpcd closed the connection in the middle of a frame
  kSocketError,
};

// Serves frames on a connected socket until it ends; each answer is sent
// before the next frame is read.
ServeEnd Serve(int socket, int stopFd, token::SimCard& card);

// A TCP connection to vpcd with Nagle's delay off; -1 with *error set on failure.
int ConnectToVpcd(const std::string& host, uint16_t port, std::string* error);

}  // namespace varkel::vcard
