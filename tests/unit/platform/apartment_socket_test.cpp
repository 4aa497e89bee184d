// The apartment's watched socket beside its queue, the same on both
// platforms (on Windows the queue is the thread's messages).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/apartment.h"
#include "unit/platform/socket_pair.h"

namespace {

// Runs the apartment; one that does not come back in 20 s is a failure.
void RunBounded(Apartment& apartment) {
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 2000 && !done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!done) {
      ADD_FAILURE() << "the apartment did not come back";
      apartment.Quit();
    }
  });
  apartment.Run();
  done = true;
  watchdog.join();
}

TEST(ApartmentSocket, ServedBesideTheQueueWhatWasQueuedFirst) {
  Apartment apartment;
  SocketPair pair;
  std::vector<std::string> log;
  ASSERT_TRUE(apartment.WatchSocket(pair.fds[0], [&](unsigned events) {
    ASSERT_EQ(events, Apartment::kReadable);
    const std::string got = pair.Take();
    log.push_back("socket" + got);
    if (got == "1") {
      apartment.Post([&] {
        log.push_back("task3");
        pair.Send('2');
      });
    }
    if (got == "2") apartment.Quit();
  }));
  EXPECT_FALSE(apartment.WatchSocket(pair.fds[1], [](unsigned) {})) << "one socket at a time";
  bool elsewhere = true;
  std::thread([&] { elsewhere = apartment.WatchSocket(pair.fds[1], [](unsigned) {}); }).join();
  EXPECT_FALSE(elsewhere) << "only on the apartment's thread";

  ASSERT_TRUE(apartment.Post([&] {
    log.push_back("task1");
    // Posted during the round: after the socket's turn.
    apartment.Post([&] { log.push_back("task2"); });
  }));
  pair.Send('1');
  RunBounded(apartment);
  EXPECT_EQ(log, (std::vector<std::string>{"task1", "socket1", "task2", "task3", "socket2"}));
}

TEST(ApartmentSocket, AWaitOnAPausedSocketTakesPostsAndHearsItBreak) {
  Apartment apartment;
  SocketPair pair;
  auto held = std::make_shared<int>(0);
  std::vector<unsigned> seen;
  ASSERT_TRUE(apartment.WatchSocket(pair.fds[0], [&, held](unsigned events) {
    seen.push_back(events);
    if (events & Apartment::kBroken) {
      apartment.UnwatchSocket();
      apartment.Quit();
    } else if (events & Apartment::kReadable) {
      pair.Take();
      apartment.WantSocket(Apartment::kWritable);
    } else {
      apartment.WantSocket(0);
      // Gone while nothing is asked of the socket: still heard.
      pair.Break();
    }
  }));
  apartment.WantSocket(0);
  pair.Send('x');  // waits while the socket is paused
  std::thread poster([&] { apartment.Post([&] { apartment.WantSocket(Apartment::kReadable); }); });
  RunBounded(apartment);
  poster.join();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], Apartment::kReadable);
  EXPECT_EQ(seen[1], Apartment::kWritable);
  EXPECT_TRUE(seen[2] & Apartment::kBroken);
  EXPECT_EQ(held.use_count(), 1) << "an unwatched socket's callback is freed";
}

TEST(ApartmentSocket, AnEndingApartmentFreesItsSocketsCallback) {
  SocketPair pair;
  auto held = std::make_shared<int>(0);
  {
    Apartment apartment;
    ASSERT_TRUE(apartment.WatchSocket(pair.fds[0], [held](unsigned) {}));
  }
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
