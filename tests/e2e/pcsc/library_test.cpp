// The PC/SC device library against the real pcscd, with keys behind vpcd.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <winscard.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

#include "device/pell.h"
#include "private_stack.h"
#include "short_lived_key.h"
#include "support/await.h"

namespace varkel::test {
namespace {

using Bytes = std::vector<uint8_t>;

// What one wait gave: the reader's name and the event code, or "failed wait" with the error code,
// so that a failure shows up in a comparison instead of being lost.
struct Event {
  std::string reader;
  uint32_t code;
  bool operator==(const Event&) const = default;
};

// Lets a failed expectation print the reader and code.
std::ostream& operator<<(std::ostream& out, const Event& event) {
  return out << event.reader << ":" << event.code;
}

// A thread that waits for events through the library, again and again, as a
// monitor thread does.
class Monitor {
 public:
  Monitor() {
    std::thread([this] {
      for (;;) {
        char name[200] = {};
        uint32_t capacity = sizeof name;
        uint32_t code = 0;
        uint32_t result = PellWaitForDevEvent(name, &capacity, &code);
        // The lock is taken after the wait has returned, so Next can use the queue while this
        // thread is blocked in the library.
        std::lock_guard lock(mutex_);
        events_.push_back(result == 0 ? Event{name, code} : Event{"failed wait", result});
        arrived_.notify_all();
      }
    }).detach();  // blocked in the library until the process ends
  }

  // Takes the oldest event, or gives nullopt when none comes in time. An empty result equals no
  // Event, so the tests compare it directly and a timeout fails them.
  std::optional<Event> Next(std::chrono::milliseconds timeout = 15s) {
    std::unique_lock lock(mutex_);
    // The queue is checked before sleeping, so an event that came before this call is returned at
    // once.
    if (!arrived_.wait_for(lock, timeout, [&] { return !events_.empty(); })) return std::nullopt;
    Event event = events_.front();
    events_.pop_front();
    return event;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Event> events_;
};

class LibraryStack : public ::testing::Test {
 protected:
  static constexpr uint16_t kPort = 35963;

  explicit LibraryStack(std::vector<VpcdReader> readers = {{"Varkel Test", kPort}})
      : pcscd_(dir_.path(), std::move(readers)) {}
  void SetUp() override { pcscd_.Start(); }

  VirtualKey Insert(const fs::path& image, uint16_t port = kPort) {
    VirtualKey key(image, port, dir_.path() / "vcard.log");
    EXPECT_TRUE(WaitForKey(ReaderOnPort(port), true)) << "the key did not come";
    return key;
  }
  void Pull(VirtualKey& key, uint16_t port = kPort) {
    EXPECT_EQ(key.Pull(), 0) << "varkel-vcard did not end cleanly";
    EXPECT_TRUE(WaitForKey(ReaderOnPort(port), false)) << "the key did not go";
  }
  std::string ReaderOnPort(uint16_t port) const {
    for (const VpcdReader& reader : pcscd_.readers()) {
      if (port == reader.port || port == reader.port + 1) return reader.Slot(port - reader.port);
    }
    return {};
  }
  // Returns once the library's watcher waits at pcscd for a change, so it
  // has taken its look at the readers before a key comes.
  void WaitForWatcher(int waitsBefore) {
    EXPECT_TRUE(Await([&] { return pcscd_.StateWaits() > waitsBefore; }, 5s))
        << "the library's watcher does not wait at pcscd";
  }

  // Declared before pcscd_, whose constructor takes its path and which is destroyed first.
  TempDir dir_;
  Pcscd pcscd_;
  const std::string reader_ = "Varkel Test 00 00";
  const std::string emptyReader_ = "Varkel Test 00 01";
};

// The threads of this process that are blocked in a futex wait, as a thread
// waiting in PellWaitForDevEvent is.
int ThreadsInFutexWait() {
  int count = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream call(task.path() / "syscall");
    long number = -1;
    if (call >> number && number == SYS_futex) ++count;
  }
  return count;
}

// Splits a list of names that each end in a null, with an empty name closing the list. Without
// that last null the loop would run past the vector.
std::vector<std::string> Names(const std::vector<char>& list) {
  std::vector<std::string> names;
  for (const char* name = list.data(); *name; name += std::strlen(name) + 1)
    names.emplace_back(name);
  return names;
}

// Sends one command and gives back the answer, empty on failure. Eight bytes of 0xEE follow the
// stated capacity and must be unchanged afterwards: with a capacity of 6 the area has 14 bytes,
// and the last 8 are checked.
Bytes Exchange(uint32_t card, const Bytes& command, uint32_t capacity, uint32_t* statusWord,
               uint32_t* result) {
  Bytes response(capacity + 8, 0xEE);
  // Goes in as the room available and comes back as the length of the answer.
  uint32_t length = capacity;
  *statusWord = 0;
  *result = PellTransmit(card, command.data(), static_cast<uint32_t>(command.size()),
                         response.data(), &length, statusWord);
  EXPECT_TRUE(std::all_of(response.begin() + capacity, response.end(), [](uint8_t byte) {
    return byte == 0xEE;
  })) << "written past the capacity";
  response.resize(*result == 0 ? length : 0);
  return response;
}

// Selects the file FF02, which holds the user name as a two-byte length and the text.
const Bytes kSelectUserName{0x00, 0xA4, 0x02, 0x00, 0x02, 0xFF, 0x02};
// Seven bytes from offset 0 cover the whole file for Alice: 00 05 and five letters.
const Bytes kReadSeven{0x00, 0xB0, 0x00, 0x00, 0x07};

TEST_F(LibraryStack, ListsTheReadersAndTellsWhichHoldsAKey) {
  uint32_t size = 0;
  uint32_t word = 0;
  // A null area asks for the size alone, with which the list is then allocated.
  ASSERT_EQ(PellListReaders(nullptr, &size, &word), 0u);
  std::vector<char> list(size);
  ASSERT_EQ(PellListReaders(list.data(), &size, &word), 0u);
  EXPECT_EQ(size, list.size());
  EXPECT_EQ(Names(list), (std::vector<std::string>{reader_, emptyReader_}));
  // One byte too few must fail and set the variable back to the full size needed.
  uint32_t tooSmall = size - 1;
  EXPECT_EQ(PellListReaders(list.data(), &tooSmall, &word), uint32_t(SCARD_E_INSUFFICIENT_BUFFER));
  EXPECT_EQ(tooSmall, size);

  // Starts at a value that is not expected, so a call that leaves it unwritten cannot pass the
  // check for zero.
  uint32_t state = 0xFF;
  ASSERT_EQ(PellGetDevState(reader_.c_str(), &state), 0u);
  EXPECT_EQ(state, 0u);
  VirtualKey key = Insert(WriteAliceImage(dir_.path()));
  ASSERT_EQ(PellGetDevState(reader_.c_str(), &state), 0u);
  EXPECT_EQ(state, pell::kStatePresent);
  // The key sits in the first slot, and the second slot of the same reader must still count as
  // empty.
  ASSERT_EQ(PellGetDevState(emptyReader_.c_str(), &state), 0u);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(PellGetDevState("No Such Reader 00 00", &state), uint32_t(SCARD_E_UNKNOWN_READER));
}

TEST_F(LibraryStack, ExchangesCommandsWithinTheCallersCapacity) {
  VirtualKey key = Insert(WriteAliceImage(dir_.path()));
  uint32_t card = 0;
  ASSERT_EQ(PellConnectDev(reader_.c_str(), &card), 0u);
  EXPECT_NE(card, 0u);

  uint8_t atr[64];
  uint32_t atrLength = sizeof atr;
  ASSERT_EQ(PellGetATR(card, atr, &atrLength), 0u);
  EXPECT_EQ(Bytes(atr, atr + atrLength),
            (Bytes{0x3B, 0x6F, 0x00, 0x00, 0x01, 0x20, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                   0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C}));
  // The ATR above has 19 bytes, so four are too few.
  uint32_t shortAtr = 4;
  EXPECT_EQ(PellGetATR(card, atr, &shortAtr), uint32_t(SCARD_E_INSUFFICIENT_BUFFER));

  uint32_t sw = 0;
  uint32_t result = 0;
  EXPECT_EQ(Exchange(card, kSelectUserName, 512, &sw, &result), Bytes{});
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(sw, 0x9000u);
  EXPECT_EQ(Exchange(card, kReadSeven, 96, &sw, &result),
            (Bytes{0x00, 0x05, 'A', 'l', 'i', 'c', 'e'}));
  EXPECT_EQ(sw, 0x9000u);
  // A larger answer than the area holds is an error, not an overrun.
  Exchange(card, kReadSeven, 6, &sw, &result);
  // The answer has seven bytes and the area six. Exchange has also checked that nothing was
  // written after the sixth.
  EXPECT_EQ(result, uint32_t(SCARD_E_INSUFFICIENT_BUFFER));

  EXPECT_EQ(PellDisconnectDev(card), 0u);
  // The handle is used once more after its disconnect: both an exchange and a second disconnect
  // must find it invalid.
  Exchange(card, kReadSeven, 96, &sw, &result);
  EXPECT_EQ(result, uint32_t(SCARD_E_INVALID_HANDLE));
  EXPECT_EQ(PellDisconnectDev(card), uint32_t(SCARD_E_INVALID_HANDLE));
  uint32_t other = 0;
  // A reader that exists but holds no card gives another error than an unknown reader does.
  EXPECT_EQ(PellConnectDev(emptyReader_.c_str(), &other), uint32_t(SCARD_E_NO_SMARTCARD));
}

TEST_F(LibraryStack, StatusWordsComeBackAsTheCardGaveThem) {
  // A card that hands data out through GET RESPONSE: its 61xx reaches the
  // caller, with no GET RESPONSE sent on the caller's behalf.
  VirtualKey key = Insert(WriteImage(dir_.path() / "chained.json", R"({
    "atr": "3B6F00000120101112131415161718191A1B1C", "transferSize": null, "getResponse": true,
    "files": { "FF02": "0005416C696365" }, "pins": {} })"));
  uint32_t card = 0;
  ASSERT_EQ(PellConnectDev(reader_.c_str(), &card), 0u);
  uint32_t sw = 0;
  uint32_t result = 0;
  Exchange(card, kSelectUserName, 512, &sw, &result);
  ASSERT_EQ(result, 0u);
  // The low byte tells how much data waits, so just the high byte is compared.
  EXPECT_EQ(sw >> 8, 0x61u);
  // An instruction the card does not know gives 6D00, and the file 1234, which the image lacks,
  // gives 6A82. Both are answers of the card, passed on as status words.
  Exchange(card, {0x80, 0xCA, 0x00, 0x0B, 0x02}, 128, &sw, &result);
  EXPECT_EQ(sw, 0x6D00u);
  Exchange(card, {0x00, 0xA4, 0x02, 0x00, 0x02, 0x12, 0x34}, 512, &sw, &result);
  EXPECT_EQ(sw, 0x6A82u);
  PellDisconnectDev(card);
}

TEST_F(LibraryStack, AKeyPulledDuringASessionIsReportedAndTheNextSessionWorks) {
  const fs::path image = WriteAliceImage(dir_.path());
  VirtualKey key = Insert(image);
  uint32_t card = 0;
  ASSERT_EQ(PellConnectDev(reader_.c_str(), &card), 0u);
  // The session is still open while the key goes, so the next calls use a handle whose card has
  // left.
  Pull(key);
  uint32_t sw = 0;
  uint32_t result = 0;
  Exchange(card, kSelectUserName, 512, &sw, &result);
  EXPECT_EQ(result, uint32_t(SCARD_W_REMOVED_CARD));
  uint8_t atr[64];
  uint32_t atrLength = sizeof atr;
  // The ATR request has to report the removal too, not answer with an ATR from before it.
  EXPECT_EQ(PellGetATR(card, atr, &atrLength), uint32_t(SCARD_W_REMOVED_CARD));
  PellDisconnectDev(card);

  // The same image is inserted again, and a new connection must work with nothing left over from
  // the broken session.
  VirtualKey again = Insert(image);
  ASSERT_EQ(PellConnectDev(reader_.c_str(), &card), 0u);
  Exchange(card, kSelectUserName, 512, &sw, &result);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(sw, 0x9000u);
}

TEST_F(LibraryStack, AResetByAnotherProgramIsReportedToTheSession) {
  VirtualKey key = Insert(WriteAliceImage(dir_.path()));
  uint32_t card = 0;
  ASSERT_EQ(PellConnectDev(reader_.c_str(), &card), 0u);
  // A context of the test's own, straight to pcscd, plays the other program. Both sides share the
  // card, or the second connection would be refused.
  SCARDCONTEXT context = 0;
  ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context), SCARD_S_SUCCESS);
  SCARDHANDLE other = 0;
  DWORD protocol = 0;
  ASSERT_EQ(SCardConnect(context, reader_.c_str(), SCARD_SHARE_SHARED,
                         SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &other, &protocol),
            SCARD_S_SUCCESS);
  // This disposition resets the card as the other program leaves, while the library's session
  // stays open.
  EXPECT_EQ(SCardDisconnect(other, SCARD_RESET_CARD), SCARD_S_SUCCESS);
  SCardReleaseContext(context);
  uint32_t sw = 0;
  uint32_t result = 0;
  Exchange(card, kSelectUserName, 512, &sw, &result);
  // The session's first command after the reset must fail with this code, so the caller learns
  // that its file selection is lost.
  EXPECT_EQ(result, uint32_t(SCARD_W_RESET_CARD));
  PellDisconnectDev(card);
}

TEST_F(LibraryStack, AWaitWithTooSmallAnAreaLeavesTheEventForTheNextWait) {
  const int before = pcscd_.StateWaits();
  auto waits = std::async(std::launch::async, [] {
    char name[200] = {};
    uint32_t capacity = 4;
    uint32_t code = 0;
    const uint32_t first = PellWaitForDevEvent(name, &capacity, &code);
    const uint32_t needed = capacity;
    capacity = sizeof name;
    const uint32_t second = PellWaitForDevEvent(name, &capacity, &code);
    return std::make_tuple(first, needed, second, Event{name, code});
  });
  WaitForWatcher(before);
  VirtualKey key = Insert(WriteAliceImage(dir_.path()));
  ASSERT_EQ(waits.wait_for(15s), std::future_status::ready);
  auto [first, needed, second, event] = waits.get();
  EXPECT_EQ(first, uint32_t(SCARD_E_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, reader_.size() + 1);
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(event, (Event{reader_, pell::kEventInsert}));
}

TEST_F(LibraryStack, AKeyPulledInTheMiddleOfAChunkedReadFailsThatReadOnly) {
  const fs::path image = WriteAliceImage(dir_.path());
  // SELECT and two READ BINARY chunks are answered; the key is gone for the third.
  ShortLivedKey shortLived(image, kPort, 3);
  ASSERT_TRUE(WaitForKey(reader_, true));
  // Taken after the insertion is seen, so that the removal brings the count to one more.
  const uint32_t events = KeyEventCount(reader_);
  uint32_t card = 0;
  ASSERT_EQ(PellConnectDev(reader_.c_str(), &card), 0u);
  uint32_t sw = 0;
  uint32_t result = 0;
  Exchange(card, kSelectUserName, 512, &sw, &result);
  ASSERT_EQ(result, 0u);
  // Two bytes at offset 0 and two at offset 2, which with the SELECT use up the three answers the
  // key gives.
  for (uint8_t offset : {0, 2}) {
    Exchange(card, {0x00, 0xB0, 0x00, offset, 0x02}, 96, &sw, &result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(sw, 0x9000u);
  }
  // Checked before the third chunk is asked for, so that read meets a key that has stopped
  // answering.
  EXPECT_EQ(shortLived.Gone(), vcard::ServeEnd::kStopped);
  Exchange(card, {0x00, 0xB0, 0x00, 0x04, 0x02}, 96, &sw, &result);
  // Any error will do here; the test does not fix which one.
  EXPECT_NE(result, 0u) << "a read from a key that is gone succeeded";
  PellDisconnectDev(card);
  // pcscd shows the reader empty once the reset on disconnect fails; the
  // key is gone for it only once it has counted the removal.
  ASSERT_TRUE(WaitForKeyEventCount(reader_, events + 1));

  VirtualKey again = Insert(image);
  ASSERT_EQ(PellConnectDev(reader_.c_str(), &card), 0u);
  // The new key starts without a selected file, so the read returns no data until the SELECT
  // below.
  EXPECT_EQ(Exchange(card, kReadSeven, 96, &sw, &result).size(), 0u) << "no file is selected yet";
  Exchange(card, kSelectUserName, 512, &sw, &result);
  EXPECT_EQ(Exchange(card, kReadSeven, 96, &sw, &result),
            (Bytes{0x00, 0x05, 'A', 'l', 'i', 'c', 'e'}));
}

TEST_F(LibraryStack, InsertionAndRemovalAreReportedInOrder) {
  const int before = pcscd_.StateWaits();
  Monitor monitor;
  WaitForWatcher(before);
  VirtualKey key = Insert(WriteAliceImage(dir_.path()));
  EXPECT_EQ(monitor.Next(), (Event{reader_, pell::kEventInsert}));
  Pull(key);
  EXPECT_EQ(monitor.Next(), (Event{reader_, pell::kEventRemove}));
  VirtualKey other = Insert(WriteAliceImage(dir_.path()), kPort + 1);
  EXPECT_EQ(monitor.Next(), (Event{emptyReader_, pell::kEventInsert}));
}

TEST_F(LibraryStack, AKeyThatComesAfterTheWatchReachesTheFirstWait) {
  struct Steps {
    std::promise<uint32_t> watched;
    std::promise<void> inserted;
    std::promise<Event> event;
  };
  auto steps = std::make_shared<Steps>();
  std::future<uint32_t> watched = steps->watched.get_future();
  std::future<Event> event = steps->event.get_future();
  std::thread([steps] {
    steps->watched.set_value(PellWatchDevEvents());
    steps->inserted.get_future().wait();
    char name[200] = {};
    uint32_t capacity = sizeof name;
    uint32_t code = 0;
    uint32_t result = PellWaitForDevEvent(name, &capacity, &code);
    steps->event.set_value(result == 0 ? Event{name, code} : Event{"failed wait", result});
  }).detach();  // blocked in the library until the process ends, should the event not come
  ASSERT_EQ(watched.get(), 0u);
  VirtualKey key = Insert(WriteAliceImage(dir_.path()));
  steps->inserted.set_value();
  ASSERT_EQ(event.wait_for(15s), std::future_status::ready) << "the key was taken as there before";
  EXPECT_EQ(event.get(), (Event{reader_, pell::kEventInsert}));
}

TEST_F(LibraryStack, AfterPcscdRestartsTheNextInsertionIsStillReported) {
  const int before = pcscd_.StateWaits();
  Monitor monitor;
  WaitForWatcher(before);
  const int waitsBefore = pcscd_.StateWaits();
  pcscd_.Stop();
  pcscd_.Start();
  // The watcher found pcscd gone and waits at the new one.
  WaitForWatcher(waitsBefore);
  VirtualKey key = Insert(WriteAliceImage(dir_.path()));
  EXPECT_EQ(monitor.Next(), (Event{reader_, pell::kEventInsert}));
  Pull(key);
  EXPECT_EQ(monitor.Next(), (Event{reader_, pell::kEventRemove}));
}

TEST_F(LibraryStack, ThreeHundredWaitersAllGetTheNextEventOverOneContext) {
  constexpr int kWaiters = 300;
  const int before = pcscd_.ClientConnections();
  const int waitsBefore = pcscd_.StateWaits();
  const int blockedBefore = ThreadsInFutexWait();
  std::atomic<int> started = 0;
  std::vector<std::future<Event>> waits;
  for (int i = 0; i < kWaiters; ++i) {
    waits.push_back(std::async(std::launch::async, [&] {
      char name[200] = {};
      uint32_t capacity = sizeof name;
      uint32_t code = 0;
      ++started;
      uint32_t result = PellWaitForDevEvent(name, &capacity, &code);
      return result == 0 ? Event{name, code} : Event{"failed wait", result};
    }));
  }
  ASSERT_TRUE(Await([&] { return started == kWaiters; }));
  WaitForWatcher(waitsBefore);
  // The last ones reach the wait.
  ASSERT_TRUE(Await([&] { return ThreadsInFutexWait() >= blockedBefore + kWaiters; }));
  // pcscd serves 200 client connections for the whole machine: the waiters
  // share the library's one.
  EXPECT_LE(pcscd_.ClientConnections(), before + 1);
  VirtualKey key = Insert(WriteAliceImage(dir_.path()));
  int got = 0;
  for (auto& wait : waits) {
    ASSERT_EQ(wait.wait_for(15s), std::future_status::ready) << "a waiter got nothing";
    EXPECT_EQ(wait.get(), (Event{reader_, pell::kEventInsert}));
    ++got;
  }
  EXPECT_EQ(got, kWaiters);
}

}  // namespace
}  // namespace varkel::test
