// Telling events from two looks at the readers.
#include "reader_events.h"

#include <gtest/gtest.h>

#include "device/pell.h"

namespace varkel::sim {
namespace {

// Feeds TakeNextEvent pairs of looks at the readers and collects the events it finds between them.
// Each call yields one event and moves the seen look forward, until nothing is left to tell.
constexpr uint32_t kIn = pell::kEventInsert;
constexpr uint32_t kOut = pell::kEventRemove;

struct Case {
  const char* what;
  ReaderLook seen;
  ReaderLook now;
  std::vector<std::pair<std::string, uint32_t>> events;
};

TEST(ReaderEventsTest, MissedEventsComeOutInTheirOrder) {
  // From {2, false} to {5, true} are three steps, hence in, out, in. Where number and token
  // disagree, as from {1, true} to {2, true}, or the number fell, only a change in the token
  // itself counts.
  const std::vector<Case> cases = {
      {"nothing changed", {{"R", {1, true}}}, {{"R", {1, true}}}, {}},
      {"a new reader with a token", {}, {{"R", {1, true}}}, {{"R", kIn}}},
      {"removed and put back", {{"R", {1, true}}}, {{"R", {3, true}}}, {{"R", kOut}, {"R", kIn}}},
      {"in and out", {{"R", {2, false}}}, {{"R", {4, false}}}, {{"R", kIn}, {"R", kOut}}},
      {"three while away",
       {{"R", {2, false}}},
       {{"R", {5, true}}},
       {{"R", kIn}, {"R", kOut}, {"R", kIn}}},
      {"a reader gone with its token", {{"R", {1, true}}}, {}, {{"R", kOut}}},
      {"an empty reader gone", {{"R", {2, false}}}, {}, {}},
      {"two readers, by name", {}, {{"B", {1, true}}, {"A", {1, true}}}, {{"A", kIn}, {"B", kIn}}},
      {"a folder made anew", {{"R", {5, false}}}, {{"R", {1, true}}}, {{"R", kIn}}},
      {"a folder made anew, token in both", {{"R", {5, true}}}, {{"R", {1, true}}}, {}},
      {"an odd history", {{"R", {1, true}}}, {{"R", {2, true}}}, {}},
      {"too long a history: its outcome",
       {{"R", {1, true}}},
       {{"R", {1000, false}}},
       {{"R", kOut}}},
  };
  for (const Case& test : cases) {
    ReaderLook seen = test.seen;
    std::vector<std::pair<std::string, uint32_t>> events;
    while (auto event = TakeNextEvent(&seen, test.now)) {
      events.emplace_back(event->reader, event->code);
      // Ends the test if seen never catches up, which would otherwise loop forever.
      ASSERT_LE(events.size(), 10u) << test.what;
    }
    EXPECT_EQ(events, test.events) << test.what;
    // Must hold even where no event came out, or the next look would start from stale numbers.
    EXPECT_EQ(seen, test.now) << test.what;
  }
}

}  // namespace
}  // namespace varkel::sim
