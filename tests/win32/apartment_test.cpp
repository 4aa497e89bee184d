// The apartment a host runs a page on, on the real system: a COM
// single-threaded apartment whose tasks run in order, one at a time, also
// while one of them waits in a modal loop.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/apartment.h"

namespace {

// What a modal loop (a message box, a dialog) does while a task waits in it.
void PumpMessages() {
  MSG msg;
  for (int i = 0; i < 50; ++i) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(1);
  }
}

TEST(Apartment, RunsTasksOfOtherThreadsInOrderInASingleThreadedApartment) {
  std::vector<int> ran;
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  {
    Apartment apartment;
    EXPECT_EQ(Apartment::Current(), &apartment);
    std::thread poster([&] {
      for (int i = 1; i <= 3; ++i) EXPECT_TRUE(apartment.Post([&ran, i] { ran.push_back(i); }));
      EXPECT_TRUE(apartment.Post([&] {
        CoGetApartmentType(&type, &qualifier);
        apartment.Quit();
      }));
    });
    apartment.Run();
    poster.join();
    EXPECT_FALSE(apartment.Post([&ran] { ran.push_back(99); }));
    EXPECT_FALSE(apartment.Post({}));
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  // The first one of the process is its main apartment.
  EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << type;
  EXPECT_EQ(Apartment::Current(), nullptr);
}

TEST(Apartment, ATaskWaitingInAModalLoopKeepsTheNextOneWaiting) {
  std::vector<int> ran;
  Apartment apartment;
  ASSERT_TRUE(apartment.Post([&] {
    ran.push_back(1);
    PumpMessages();
    ran.push_back(2);
  }));
  ASSERT_TRUE(apartment.Post([&] { ran.push_back(3); }));
  ASSERT_TRUE(apartment.Post([&] { apartment.Quit(); }));
  apartment.Run();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(Apartment, QuitDropsWhatIsQueuedAndATasksExceptionLeavesRun) {
  std::vector<int> ran;
  {
    Apartment apartment;
    ASSERT_TRUE(apartment.Post([&] { apartment.Quit(); }));
    ASSERT_TRUE(apartment.Post([&ran] { ran.push_back(1); }));
    apartment.Run();
  }
  EXPECT_TRUE(ran.empty());
  Apartment apartment;
  ASSERT_TRUE(apartment.Post([] { throw std::runtime_error("task failed"); }));
  EXPECT_THROW(apartment.Run(), std::runtime_error);
}

}  // namespace
