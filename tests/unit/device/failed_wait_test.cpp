// A device library whose waits fail: the monitor pauses between waits and
// still ends once its control is gone. The binary runs with VARKEL_DEVICE_LIB
// naming the failing test library.
#include <gtest/gtest.h>

#include <thread>

#include "device/monitor.h"
#include "failing_wait.h"
#include "fake_page.h"
#include "page_thread.h"

namespace varkel {
namespace {

using test::PageThread;

TEST(FailedWait, MonitorPausesBeforeTheNextWaitAndEndsWithItsControl) {
  PageThread thread;
  const int threads = test::ThreadCount();
  test::FakePage page;
  CVarkelCtrl* control = thread.Run([&] { return test::CreateControl(page.Site()); });
  EXPECT_EQ(thread.Run([&] { return StartMonitor(control->Link(), nullptr); }), u"");

  const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
  while (FakeWaitCount() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(FakeWaitCount(), 2);
  EXPECT_GE(FakeWaitGapMs(0, 1), 900);

  thread.Run([&] { test::DestroyControl(control); });
  EXPECT_TRUE(test::AwaitThreadCount(threads));
  EXPECT_TRUE(page.Calls().empty());
}

}  // namespace
}  // namespace varkel
