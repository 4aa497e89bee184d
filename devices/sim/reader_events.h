// Insertions and removals told from two looks at the readers: what a waiter
// saw last time and what is there now. Each reader's generation counts its
// insertions and removals, which alternate, so the events missed between
// two looks come out one by one and in their order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "token/state_folder.h"

namespace varkel::sim {

struct SeenReader {
  uint64_t generation = 0;
  bool occupied = false;

  bool operator==(const SeenReader&) const = default;
};

using ReaderLook = std::map<std::string, SeenReader>;

struct DevEvent {
  std::string reader;
  uint32_t code = 0;  // varkel::pell::kEventInsert or kEventRemove
};

ReaderLook LookAt(const std::vector<token::ReaderSlot>& slots);

// The first event that `seen` has not taken in yet; `seen` then stands just
// after it. nullopt when `seen` is up to date (it then equals `now`).
std::optional<DevEvent> TakeNextEvent(ReaderLook* seen, const ReaderLook& now);

}  // namespace varkel::sim
