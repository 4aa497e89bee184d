// Monitor threads over the events test device library, delivering to pages
// on their own apartment threads. The binary runs with VARKEL_DEVICE_LIB
// naming that library, so the module's loader has bound it at start-up.
#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <string>
#include <vector>

#include "device/device_calls.h"
#include "device/device_library.h"
#include "device/monitor.h"
#include "events.h"
#include "fake_page.h"
#include "page_thread.h"

namespace varkel {
namespace {

using test::FakePage;
using test::PageCall;
using test::PageThread;

// The events library that the loader bound, as the test drives it.
class EventSource {
 public:
  void Report(const std::string& readerName, uint32_t code) {
    FakeEventsReport(readerName.c_str(), code);
  }
  // Reports one event and waits until each of `readers` threads has taken it
  // and `waiters` threads wait again (a thread posts before it waits again).
  bool ReportAndAwait(const std::string& readerName, uint32_t code, int readers, int waiters) {
    const long taken = Taken();
    Report(readerName, code);
    return Await(waiters, taken + readers);
  }
  bool Await(int waiters, long taken) {
    return FakeEventsAwait(waiters, taken, static_cast<int>(kPatienceMs));
  }
  long Taken() { return FakeEventsTaken(); }
  int Waiting() { return FakeEventsWaiting(); }

 private:
  static constexpr auto kPatienceMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(test::kPatience).count();
};

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device::CanWaitForDevEvent());
    threads_ = test::ThreadCount();
  }
  // Every control of the test is gone and every monitor thread has ended.
  void TearDown() override {
    EndMonitors();
    EXPECT_TRUE(test::AwaitThreadCount(threads_));
  }

  // A page that outlives the test's controls.
  FakePage& NewPage() { return pages_.emplace_back(); }
  // The control is destroyed at the test's end unless the test does it.
  CVarkelCtrl* Track(CVarkelCtrl* control) {
    controls_.push_back(control);
    return control;
  }
  CVarkelCtrl* Embed(FakePage& page) {
    return Track(page_.Run([&] { return test::CreateControl(page.Site()); }));
  }
  // A control on the page that monitors, its monitor thread in its wait.
  CVarkelCtrl* EmbedMonitoring(FakePage& page) {
    CVarkelCtrl* control = Embed(page);
    StartMonitorOn(control);
    EXPECT_TRUE(events_.Await(1, events_.Taken()));
    return control;
  }
  void StartMonitorOn(CVarkelCtrl* control) {
    EXPECT_EQ(page_.Run([&] { return StartMonitor(control->Link(), nullptr); }), u"");
  }
  // Ends the control; its monitor threads end with the next event.
  void Destroy(CVarkelCtrl* control) {
    page_.Run([&] { DestroyOnPageThread(control); });
  }
  void DestroyOnPageThread(CVarkelCtrl* control) {
    std::erase(controls_, control);
    test::DestroyControl(control);
  }
  // Destroys the controls still there and hands their monitor threads, in
  // their wait, the one more event after which they end.
  void EndMonitors() {
    while (!controls_.empty()) Destroy(controls_.back());
    if (AwaitSettled() > 0) {
      EXPECT_TRUE(events_.ReportAndAwait("flush", 0, 1, 0));
    }
  }
  // Waits until every monitor thread still running is in a wait; their number.
  int AwaitSettled() {
    int monitors = -1;
    EXPECT_TRUE(test::Await([&] {
      monitors = test::ThreadCount() - threads_;
      return events_.Waiting() == monitors;
    }));
    return monitors;
  }
  // Everything posted so far has been handled.
  void Drain() {
    page_.Run([] {});
  }

  EventSource events_;
  PageThread page_;
  int threads_ = 0;
  std::vector<CVarkelCtrl*> controls_;
  std::list<FakePage> pages_;
};

TEST_F(MonitorTest, EventsReachThePageInOrderWithActionFirst) {
  FakePage& page = NewPage();
  EmbedMonitoring(page);

  ASSERT_TRUE(events_.ReportAndAwait("Reader A", pell::kEventInsert, 1, 1));
  // A removal followed at once by an insertion.
  const long taken = events_.Taken();
  events_.Report("Reader A", pell::kEventRemove);
  events_.Report("Reader A", pell::kEventInsert);
  ASSERT_TRUE(events_.Await(1, taken + 2));
  ASSERT_TRUE(page.WaitForCalls(3, test::kPatience));
  EXPECT_EQ(page.Calls(),
            (std::vector<PageCall>{
                {u"insert", u"Reader A"}, {u"remove", u"Reader A"}, {u"insert", u"Reader A"}}));
  EndMonitors();
  EXPECT_EQ(page.OpenReferences(), 0);
}

// However late the monitor thread gets to its wait, a key event that comes
// once StartMonitor has returned reaches the page: for the first control,
// and for one that joins the thread already running.
TEST_F(MonitorTest, AnEventJustAfterStartMonitorReturnedIsNotLost) {
  FakePage& first = NewPage();
  FakePage& second = NewPage();
  CVarkelCtrl* early = Embed(first);
  CVarkelCtrl* late = Embed(second);
  const long taken = events_.Taken();
  FakeEventsHoldWaits(true);
  StartMonitorOn(early);
  events_.Report("Reader A", pell::kEventInsert);
  StartMonitorOn(late);
  events_.Report("Reader A", pell::kEventRemove);
  FakeEventsHoldWaits(false);
  ASSERT_TRUE(events_.Await(1, taken + 2));
  Drain();
  EXPECT_EQ(first.Calls(),
            (std::vector<PageCall>{{u"insert", u"Reader A"}, {u"remove", u"Reader A"}}));
  // The insertion came before the later control started; the removal after.
  ASSERT_FALSE(second.Calls().empty());
  EXPECT_EQ(second.Calls().back(), (PageCall{u"remove", u"Reader A"}));
}

TEST_F(MonitorTest, ReaderNameIsCutAt63BytesAndUnknownCodesHaveNoAction) {
  FakePage& page = NewPage();
  EmbedMonitoring(page);

  const std::string seventy(70, 'r');
  // Longer than the area: the library leaves no terminator in it.
  const std::string unterminated(250, 'u');
  ASSERT_TRUE(events_.ReportAndAwait(seventy, pell::kEventInsert, 1, 1));
  ASSERT_TRUE(events_.ReportAndAwait(unterminated, pell::kEventRemove, 1, 1));
  ASSERT_TRUE(events_.ReportAndAwait("Reader B", 7, 1, 1));
  ASSERT_TRUE(page.WaitForCalls(3, test::kPatience));
  EXPECT_EQ(page.Calls(), (std::vector<PageCall>{{u"insert", std::u16string(63, u'r')},
                                                 {u"remove", std::u16string(63, u'u')},
                                                 {u"", u"Reader B"}}));
}

// One thread waits for every control, however often each one started.
TEST_F(MonitorTest, EachStartMonitorCallDeliversOnItsOwnFromOneThread) {
  FakePage& first = NewPage();
  FakePage& second = NewPage();
  CVarkelCtrl* twice = Embed(first);
  CVarkelCtrl* once = Embed(second);
  StartMonitorOn(twice);
  StartMonitorOn(twice);
  StartMonitorOn(once);
  ASSERT_TRUE(events_.Await(1, events_.Taken()));
  EXPECT_EQ(test::ThreadCount(), threads_ + 1);

  ASSERT_TRUE(events_.ReportAndAwait("Reader A", pell::kEventInsert, 1, 1));
  Drain();
  EXPECT_EQ(first.Calls(), (std::vector<PageCall>(2, {u"insert", u"Reader A"})));
  EXPECT_EQ(second.Calls(), (std::vector<PageCall>{{u"insert", u"Reader A"}}));
}

// A page that calls StartMonitor without end gets no thread per call, and
// no more deliveries of an event than a bounded number.
TEST_F(MonitorTest, AThousandStartsOfOneControlWaitInOneThread) {
  FakePage& page = NewPage();
  CVarkelCtrl* control = Embed(page);
  page_.Run([&] {
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(StartMonitor(control->Link(), nullptr), u"");
  });
  ASSERT_TRUE(events_.Await(1, events_.Taken()));
  EXPECT_EQ(test::ThreadCount(), threads_ + 1);
  ASSERT_TRUE(events_.ReportAndAwait("Reader A", pell::kEventInsert, 1, 1));
  Drain();
  EXPECT_EQ(page.Calls(), (std::vector<PageCall>(64, {u"insert", u"Reader A"})));
}

TEST_F(MonitorTest, APageWithoutTheFunctionGetsNoCallAndMonitoringGoesOn) {
  FakePage& page = NewPage();
  page.FailAt(test::Step::kFunctionName, test::Failure::kError);
  CVarkelCtrl* control = Embed(page);
  StartMonitorOn(control);
  ASSERT_TRUE(events_.Await(1, events_.Taken()));
  ASSERT_TRUE(events_.ReportAndAwait("Reader A", pell::kEventInsert, 1, 1));
  ASSERT_TRUE(events_.ReportAndAwait("Reader A", pell::kEventRemove, 1, 1));
  Drain();
  EXPECT_TRUE(page.Calls().empty());
  EXPECT_EQ(page.OpenReferences(), 1);  // the control's own hold on its site
}

TEST_F(MonitorTest, EventsForAControlWithoutAWindowAreDropped) {
  CVarkelCtrl* control = Track(page_.Run([] { return test::CreateControl(nullptr); }));
  StartMonitorOn(control);
  ASSERT_TRUE(events_.Await(1, events_.Taken()));
  ASSERT_TRUE(events_.ReportAndAwait("Reader A", pell::kEventInsert, 1, 1));
}

// The record of an event still queued when the window goes is freed with it.
TEST_F(MonitorTest, QueuedEventsOfADestroyedControlAreFreed) {
  FakePage& page = NewPage();
  CVarkelCtrl* control = EmbedMonitoring(page);
  page_.Run([&] {
    // The page's thread is busy: the event waits in its queue.
    EXPECT_TRUE(events_.ReportAndAwait("Reader A", pell::kEventInsert, 1, 1));
    DestroyOnPageThread(control);
  });
  Drain();
  EXPECT_TRUE(page.Calls().empty());
}

TEST_F(MonitorTest, DestroyedControlsPostNothingAndTheirThreadsEndAfterTheNextWait) {
  FakePage& page = NewPage();
  CVarkelCtrl* control = EmbedMonitoring(page);
  Destroy(control);
  // Still blocked in its wait: nothing can interrupt it.
  EXPECT_EQ(test::ThreadCount(), threads_ + 1);
  ASSERT_TRUE(events_.ReportAndAwait("Reader A", pell::kEventInsert, 1, 0));
  EXPECT_TRUE(test::AwaitThreadCount(threads_));
  Drain();
  EXPECT_TRUE(page.Calls().empty());
  EXPECT_EQ(page.OpenReferences(), 0);
}

TEST_F(MonitorTest, AThousandControlsLeaveNoThreadOrFileBehind) {
  constexpr int kControls = 1000;
  const int files = test::OpenFileCount();
  FakePage& page = NewPage();
  page_.Run([&] {
    for (int i = 0; i < kControls; ++i) {
      CVarkelCtrl* control = test::CreateControl(page.Site());
      EXPECT_EQ(StartMonitor(control->Link(), nullptr), u"");
      test::DestroyControl(control);
    }
  });
  // The closed pages' monitors cost one thread in all, which a page that
  // still monitors shares.
  const int monitors = AwaitSettled();
  EXPECT_LE(monitors, 1);
  FakePage& open = NewPage();
  CVarkelCtrl* live = Embed(open);
  StartMonitorOn(live);
  ASSERT_TRUE(events_.Await(1, events_.Taken()));
  EXPECT_EQ(test::ThreadCount(), threads_ + 1);
  ASSERT_TRUE(events_.ReportAndAwait("Reader A", pell::kEventInsert, 1, 1));
  EndMonitors();
  EXPECT_TRUE(test::AwaitThreadCount(threads_));
  EXPECT_EQ(test::OpenFileCount(), files);
  Drain();
  EXPECT_TRUE(page.Calls().empty());
  EXPECT_EQ(page.OpenReferences(), 0);
  EXPECT_EQ(open.Calls(), (std::vector<PageCall>{{u"insert", u"Reader A"}}));
}

}  // namespace
}  // namespace varkel
