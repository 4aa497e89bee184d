#include "card/session_methods.h"

#include <string>
#include <vector>

#include "card/card_handle.h"
#include "card/reader_scan.h"
#include "card_script.h"
#include "platform/com_ptr.h"

namespace varkel::card {
namespace {

using test::PellCall;
using test::Reader;
using Texts = std::vector<std::string>;

class SessionTest : public test::ScriptedTest {
 protected:
  void SetUp() override {
    test::ScriptedTest::SetUp();
    g_hCard = 0;
  }
  void TearDown() override {
    EndSessionsOf(this);
    g_hCard = 0;
    test::ScriptedTest::TearDown();
  }
  static OleString DevState() {
    BStr text(OLESTR("anything"));
    return GetDevState(text.Get());
  }
};

TEST_F(SessionTest, OpensOnTheFirstReaderHoldingAKey) {
  test::SetReaders({{"Reader A", 0x00}, {"Reader B", 0x20}, {"Reader C", 0x20}});
  test::SetConnectHandle(0x1F);
  EXPECT_EQ(OpenDevice(3, this), OLESTR("1f"));
  EXPECT_EQ(g_hCard, 0x1Fu);
  EXPECT_EQ(test::CallTexts(),
            (Texts{"ListReaders size", "ListReaders fetch", "GetDevState Reader A",
                   "GetDevState Reader B", "ConnectDev Reader B"}));
}

TEST_F(SessionTest, HandleText) {
  for (auto [handle, text] : {std::pair{0x0u, OLESTR("0")},
                              {0x1Fu, OLESTR("1f")},
                              {0x00ABCDEFu, OLESTR("abcdef")},
                              {0xFFFFFFFFu, OLESTR("ffffffff")},
                              {0x10u, OLESTR("10")}}) {
    EXPECT_EQ(HandleText(handle), text);
  }
}

TEST_F(SessionTest, SecondOpenReplacesTheHandleWithoutDisconnecting) {
  test::SetReaders({{"Reader A"}});
  test::SetConnectHandle(0x11);
  EXPECT_EQ(OpenDevice(0, this), OLESTR("11"));
  test::SetConnectHandle(0x22);
  EXPECT_EQ(OpenDevice(0, this), OLESTR("22"));
  EXPECT_EQ(g_hCard, 0x22u);
  EXPECT_TRUE(test::CallTexts("DisconnectDev").empty());
}

// Within a control the handle semantics hold; a control holds at most two
// sessions, and what it opened ends when it goes. This library has no
// PellReleaseDev, so a session is released by disconnecting it.
TEST_F(SessionTest, AControlHoldsTwoSessionsAndTheyEndWithIt) {
  test::SetReaders({{"Reader A"}});
  for (const uint32_t handle : {0x11u, 0x22u, 0x33u}) {
    test::SetConnectHandle(handle);
    ASSERT_EQ(OpenDevice(0, this), HandleText(handle));
  }
  EXPECT_EQ(g_hCard, 0x33u);
  EXPECT_EQ(SessionsOf(this), kSessionsPerControl);
  EXPECT_EQ(test::CallTexts("DisconnectDev"), (Texts{"DisconnectDev 11"}));

  // Another page's session is the module's now; this one's go with it and
  // leave the other's alone.
  const int otherPage = 0;
  test::SetConnectHandle(0x44);
  ASSERT_EQ(OpenDevice(0, &otherPage), OLESTR("44"));
  EndSessionsOf(this);
  EXPECT_EQ(SessionsOf(this), 0u);
  EXPECT_EQ(test::CallTexts("DisconnectDev"),
            (Texts{"DisconnectDev 11", "DisconnectDev 22", "DisconnectDev 33"}));
  EndSessionsOf(&otherPage);
  EXPECT_EQ(g_hCard, 0x44u);
  EXPECT_EQ(test::CallTexts("DisconnectDev").back(), "DisconnectDev 44");

  // A session closed by CloseDevice is not ended again.
  test::SetConnectHandle(0x55);
  ASSERT_EQ(OpenDevice(0, this), OLESTR("55"));
  CloseDevice(0);
  const auto closed = test::CallTexts("DisconnectDev").size();
  EndSessionsOf(this);
  EXPECT_EQ(test::CallTexts("DisconnectDev").size(), closed);
}

TEST_F(SessionTest, CloseDisconnectsTheModulesHandleAndKeepsIt) {
  EXPECT_EQ(CloseDevice(99), OLESTR(""));  // before any open: handle 0
  test::SetReaders({{"Reader A"}});
  test::SetConnectHandle(0x2A);
  ASSERT_EQ(OpenDevice(0, this), OLESTR("2a"));
  test::FailCall(PellCall::DisconnectDev, 0x80100011);
  EXPECT_EQ(CloseDevice(7), OLESTR(""));
  EXPECT_EQ(g_hCard, 0x2Au);
  EXPECT_EQ(test::CallTexts("DisconnectDev"), (Texts{"DisconnectDev 0", "DisconnectDev 2a"}));
}

TEST_F(SessionTest, DevStateIgnoresItsArgument) {
  test::SetReaders({{"Reader A", 0x20}});
  EXPECT_EQ(DevState(), OLESTR("1"));
  BStr empty(OLESTR(""));
  EXPECT_EQ(GetDevState(empty.Get()), OLESTR("1"));
  EXPECT_EQ(GetDevState(nullptr), OLESTR("1"));
  EXPECT_TRUE(test::CallTexts("ConnectDev").empty());
  EXPECT_EQ(g_hCard, 0u);
}

struct ScanCase {
  const char* name;
  std::vector<Reader> readers;
  OleString open;
  OleString state;
  Texts asked;  // GetDevState calls, in order
  // These three describe one scripted failure. A failure of 0 means none, and failAfter is how
  // many calls succeed first: with 1, the size query passes and the fetch fails.
  PellCall failing = PellCall::ListReaders;
  uint32_t failure = 0;
  uint32_t failAfter = 0;
};

TEST_F(SessionTest, ReaderScans) {
  const ScanCase cases[] = {
      {"no readers", {}, OLESTR("FALSE"), OLESTR("0"), {}},
      {"state 0x22 is not present",
       {{"R1", 0x22}},
       OLESTR("FALSE"),
       OLESTR("0"),
       {"GetDevState R1"}},
      {"key in the second",
       {{"R1", 0}, {"R2", 0x20}},
       OLESTR(""),
       OLESTR("1"),
       {"GetDevState R1", "GetDevState R2"}},
      {"the first state query fails",
       {{"R1", 0, 0x80100017}, {"R2", 0x20}},
       OLESTR("FALSE"),
       OLESTR("FALSE"),
       {"GetDevState R1"}},
      {"the size query fails",
       {{"R1"}},
       OLESTR("FALSE"),
       OLESTR("FALSE"),
       {},
       PellCall::ListReaders,
       0x8010002E},
      {"the fetch fails",
       {{"R1"}},
       OLESTR("FALSE"),
       OLESTR("FALSE"),
       {},
       PellCall::ListReaders,
       0x8010002E,
       1},
      {"the connect fails",
       {{"R1"}},
       OLESTR("FALSE"),
       OLESTR("1"),
       {"GetDevState R1"},
       PellCall::ConnectDev,
       0x80100017},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int method = 0; method < 2; ++method) {
      test::Reset();
      test::SetReaders(c.readers);
      test::SetConnectHandle(0x5);
      if (c.failure) test::FailCall(c.failing, c.failure, c.failAfter);
      if (method == 0) {
        EXPECT_EQ(OpenDevice(0, this), c.open.empty() ? OLESTR("5") : c.open);
      } else {
        EXPECT_EQ(DevState(), c.state);
      }
      EXPECT_EQ(test::CallTexts("GetDevState"), c.asked);
    }
  }
}

// Lists no sound library reports: the walk never leaves the list.
TEST_F(SessionTest, MalformedListsStayInside) {
  struct Raw {
    const char* name;
    std::string bytes;
    uint32_t size;
    Texts asked;
  };
  const Raw lists[] = {
      {"size 0", "", 0, {}},
      {"size 0 with bytes behind it", std::string("R1\0\0", 4), 0, {}},
      {"no final empty name", std::string("R1\0", 3), 3, {"GetDevState R1"}},
      {"last name cut off", std::string("R1\0R2", 5), 5, {"GetDevState R1"}},
      {"no NUL at all", "R1", 2, {}},
  };
  for (const Raw& raw : lists) {
    SCOPED_TRACE(raw.name);
    test::Reset();
    test::SetReaders({{"R1", 0}, {"R2", 0x20}});
    test::SetReaderList(raw.bytes, raw.size);
    EXPECT_EQ(DevState(), OLESTR("0"));
    EXPECT_EQ(test::CallTexts("GetDevState"), raw.asked);
    EXPECT_EQ(OpenDevice(0, this), OLESTR("FALSE"));
  }
}

}  // namespace
}  // namespace varkel::card
