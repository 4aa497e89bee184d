// The walk from the client site to the page's DevChangeEvent function.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "device/monitor.h"
#include "fake_page.h"

namespace varkel {
namespace {

using test::Failure;
using test::FakePage;
using test::PageCall;
using test::Step;

// Drives CallDevChangeEvent against a FakePage and checks three things: what the page function
// received, which code came back, and that no reference stayed open. The plain tests let the whole
// walk succeed or give it no site; the parameterized ones break one step with FailAt before the
// call and expect that step's code. Record builds the input for them all. It starts from a zeroed
// record and copies at most one byte less than each field holds, so a longer text is cut and still
// ends in a zero.
DevEventRecord Record(const char* readerName, const char* action) {
  DevEventRecord record{};
  std::strncpy(record.szReaderName, readerName, sizeof record.szReaderName - 1);
  std::strncpy(record.szAction, action, sizeof record.szAction - 1);
  return record;
}

// Three calls share one page, so the list also proves their order. An empty action is delivered
// like the others and reaches the page as an empty string, not as a missing argument.
TEST(PageCall, CallsTheFunctionWithActionFirstAndReaderSecond) {
  FakePage page;
  EXPECT_EQ(CallDevChangeEvent(page.Site(), Record("Reader A", "insert")), kDevChangeDelivered);
  EXPECT_EQ(CallDevChangeEvent(page.Site(), Record("Reader A", "remove")), kDevChangeDelivered);
  EXPECT_EQ(CallDevChangeEvent(page.Site(), Record("Reader A", "")), kDevChangeDelivered);
  EXPECT_EQ(page.Calls(),
            (std::vector<PageCall>{
                {u"insert", u"Reader A"}, {u"remove", u"Reader A"}, {u"", u"Reader A"}}));
  EXPECT_EQ(page.OpenReferences(), 0);
}

// The test binary runs with the system code page 936.
TEST(PageCall, ReaderNameComesFromTheSystemCodePage) {
  FakePage page;
  // The six escaped bytes are three double-byte characters in code page 936, so they arrive as
  // three UTF-16 units, followed by the plain " 1".
  EXPECT_EQ(CallDevChangeEvent(page.Site(), Record("\xB6\xC1\xBF\xA8\xC6\xF7 1", "insert")),
            kDevChangeDelivered);
  EXPECT_EQ(page.Calls(), (std::vector<PageCall>{{u"insert", u"读卡器 1"}}));
}

// With a null site there is nothing to walk, and the result is the same code as for a delivered
// call.
TEST(PageCall, NoClientSiteIsNotAFailure) {
  EXPECT_EQ(CallDevChangeEvent(nullptr, Record("Reader A", "insert")), kDevChangeDelivered);
}

// One row of the table below: the step to break, how it breaks and the code expected back. The
// name also becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
struct BrokenStep {
  const char* name;
  Step step;
  Failure failure;
  DWORD code;
};
// Named in the test's name and its messages.
void PrintTo(const BrokenStep& c, std::ostream* os) {
  *os << c.name;
}

class PageCallFailure : public ::testing::TestWithParam<BrokenStep> {};

// The page must be told to fail before the call. A failure at a late step matters most for the
// reference count, since the interfaces from the earlier steps are held by then.
TEST_P(PageCallFailure, StopsWithItsCodeAndReleasesEverything) {
  const BrokenStep& broken = GetParam();
  FakePage page;
  page.FailAt(broken.step, broken.failure);
  EXPECT_EQ(CallDevChangeEvent(page.Site(), Record("Reader A", "insert")), broken.code);
  EXPECT_TRUE(page.Calls().empty());
  EXPECT_EQ(page.OpenReferences(), 0);
}

// An error and a missing interface at the same step give the same code, and the HTML document and
// script steps share kNoScript. The three throwing rows expect kDevChangeDelivered although the
// page recorded no call, so that code alone does not prove that the function ran.
INSTANTIATE_TEST_SUITE_P(
    EachStep, PageCallFailure,
    ::testing::Values(
        BrokenStep{"NoServiceProvider", Step::kServiceProvider, Failure::kError,
                   kNoServiceProvider},
        BrokenStep{"NullServiceProvider", Step::kServiceProvider, Failure::kNoInterface,
                   kNoServiceProvider},
        BrokenStep{"NoTopLevelBrowser", Step::kTopLevelBrowser, Failure::kError,
                   kNoTopLevelBrowser},
        BrokenStep{"NullTopLevelBrowser", Step::kTopLevelBrowser, Failure::kNoInterface,
                   kNoTopLevelBrowser},
        BrokenStep{"NoWebBrowser", Step::kWebBrowser, Failure::kError, kNoWebBrowser},
        BrokenStep{"NullWebBrowser", Step::kWebBrowser, Failure::kNoInterface, kNoWebBrowser},
        BrokenStep{"NoDocument", Step::kDocument, Failure::kError, kNoDocument},
        BrokenStep{"NullDocument", Step::kDocument, Failure::kNoInterface, kNoDocument},
        BrokenStep{"NotAnHtmlDocument", Step::kHtmlDocument, Failure::kError, kNoScript},
        BrokenStep{"NullHtmlDocument", Step::kHtmlDocument, Failure::kNoInterface, kNoScript},
        BrokenStep{"NoScript", Step::kScript, Failure::kError, kNoScript},
        BrokenStep{"NullScript", Step::kScript, Failure::kNoInterface, kNoScript},
        // A page that defines no DevChangeEvent.
        BrokenStep{"NoFunction", Step::kFunctionName, Failure::kError, kNoPageFunction},
        // The page function threw.
        BrokenStep{"FunctionFails", Step::kInvoke, Failure::kError, kPageFunctionFailed},
        // An exception out of the object model is caught.
        BrokenStep{"SiteThrows", Step::kServiceProvider, Failure::kThrow, kDevChangeDelivered},
        BrokenStep{"BrowserThrows", Step::kDocument, Failure::kThrow, kDevChangeDelivered},
        BrokenStep{"FunctionThrows", Step::kInvoke, Failure::kThrow, kDevChangeDelivered}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace varkel
