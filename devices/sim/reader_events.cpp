#include "reader_events.h"

#include <set>

#include "device/pell.h"

namespace varkel::sim {

namespace {

// A longer history than this is told as its outcome alone: a slot written by
// hand is no reason to replay a million events.
constexpr uint64_t kMaxReplayed = 64;

uint32_t EventInto(bool occupied) {
  return occupied ? pell::kEventInsert : pell::kEventRemove;
}

}  // namespace

ReaderLook LookAt(const std::vector<token::ReaderSlot>& slots) {
  ReaderLook look;
  for (const auto& slot : slots) look[slot.name] = {slot.generation, slot.image.has_value()};
  return look;
}

std::optional<DevEvent> TakeNextEvent(ReaderLook* seen, const ReaderLook& now) {
  std::set<std::string> names;
  for (const auto& entry : *seen) names.insert(entry.first);
  for (const auto& entry : now) names.insert(entry.first);

  for (const std::string& name : names) {
    const auto last = seen->find(name);
    const auto current = now.find(name);
    const SeenReader was = last != seen->end() ? last->second : SeenReader{};
    // A reader that is gone holds no token.
    const SeenReader is = current != now.end() ? current->second : SeenReader{was.generation};
    if (was == is) {
      if (current == now.end()) seen->erase(name);
      continue;
    }
    const uint64_t steps = is.generation > was.generation ? is.generation - was.generation : 0;
    const bool alternating =
        steps > 0 && steps <= kMaxReplayed && (steps % 2 == 1) == (was.occupied != is.occupied);
    SeenReader next = is;
    if (alternating) {
      next = {was.generation + 1, !was.occupied};
    } else if (was.occupied == is.occupied) {
      (*seen)[name] = is;  // rewritten, but nothing to tell
      continue;
    }
    if (current == now.end() && !next.occupied) {
      seen->erase(name);
    } else {
      (*seen)[name] = next;
    }
    return DevEvent{name, EventInto(next.occupied)};
  }
  return std::nullopt;
}

}  // namespace varkel::sim
