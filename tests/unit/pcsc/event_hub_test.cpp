/*
 * Checks that callers of the hub miss no kept event, whether they block, come back late or fall
 * far behind. A caller names the number it wants next, WaitFrom returns a number with its event,
 * and the caller goes on from that number plus one. Numbers start at 1, and End is the number the
 * next event will get.
 */
#include "event_hub.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace varkel::pcsc {
namespace {

TEST(EventHub, EveryBlockedCallerGetsTheNextEvent) {
  EventHub hub;
  constexpr int kCallers = 50;
  std::vector<DevEvent> got(kCallers);
  std::vector<std::thread> callers;
  const uint64_t from = hub.End();
  for (int i = 0; i < kCallers; ++i) {
    // Each thread writes only its own element and got is read after the joins, so no lock is
    // needed.
    callers.emplace_back([&, i] { got[i] = hub.WaitFrom(from).second; });
  }
  while (hub.Waiting() != kCallers) std::this_thread::yield();
  hub.Publish("Reader A", 1);
  for (auto& caller : callers) caller.join();
  for (const DevEvent& event : got) {
    EXPECT_EQ(event.reader, "Reader A");
    EXPECT_EQ(event.code, 1u);
  }
}

TEST(EventHub, ACallerThatComesBackGetsWhatCameMeanwhileInOrder) {
  EventHub hub;
  uint64_t next = hub.End();
  hub.Publish("R", 2);
  hub.Publish("R", 1);
  auto [first, removal] = hub.WaitFrom(next);
  EXPECT_EQ(removal.code, 2u);
  auto [second, insertion] = hub.WaitFrom(first + 1);
  EXPECT_EQ(insertion.code, 1u);
  EXPECT_EQ(second, first + 1);
}

TEST(EventHub, ACallerTooFarBehindStartsAtTheOldestKeptEvent) {
  EventHub hub;
  // Appended, not "R" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
  for (size_t i = 0; i < EventHub::kKept + 5; ++i)
    hub.Publish(std::string("R").append(std::to_string(i)), 1);
  // Ri has number i + 1. After kKept + 5 events, numbers 1 to 5 are gone, so asking for 1 yields
  // number 6, R5.
  auto [number, event] = hub.WaitFrom(1);
  EXPECT_EQ(number, 6u);
  EXPECT_EQ(event.reader, "R5");
  EXPECT_EQ(hub.End(), EventHub::kKept + 6);
}

}  // namespace
}  // namespace varkel::pcsc
