// The card's state is its image: every change is on disk before the card
// answers, whole or not at all.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "base/os_files.h"
#include "token_fixture.h"

namespace varkel::token {
namespace {

class WriteBackTest : public TokenFolder {
 protected:
  // Runs what with no file of the process able to grow past 16 bytes: even
  // root cannot write past the file size limit.
  static void WhileUnwritable(const std::function<void()>& what) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    what();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    ::signal(SIGXFSZ, SIG_DFL);
  }
};

constexpr char kUserCode[] = "815200363155";
constexpr char kOtherCode[] = "111111111111";

std::string Change(const std::string& from, const std::string& to) {
  return "80 5E 01 F2 0D " + from + " FF " + to;
}

TEST_F(WriteBackTest, AKilledWriterNeverLeavesHalfAnImage) {
  Insert(ExampleImage());
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Change the PIN back and forth until killed.
      for (;;) {
        card_->Transmit(Bytes(Change(kUserCode, kOtherCode)));
        card_->Transmit(Bytes(Change(kOtherCode, kUserCode)));
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 5000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    std::string error;
    const auto image = LoadTokenImage(imagePath_, &error);
    ASSERT_TRUE(image) << "round " << round << ": " << error;
    const std::string code = ToHex(image->pins.at(0xF2).code);
    EXPECT_TRUE(code == kUserCode || code == kOtherCode) << code;
    EXPECT_EQ(image->files, ExampleImage().files);
  }
  // What a writer killed on the way left (a copy of the codes) goes with the
  // next write.
  std::string error;
  ASSERT_TRUE(SaveTokenImage(imagePath_, ExampleImage(), &error)) << error;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    EXPECT_EQ(entry.path(), imagePath_) << "a temp file was left behind";
  }
}

TEST_F(WriteBackTest, ATempFileAWriterStillHoldsIsLeftAlone) {
  Insert(ExampleImage());
  const std::filesystem::path stale = folder_ / ".token.json.Ab3xZ9";
  const std::filesystem::path live = folder_ / ".token.json.Live00";
  const std::filesystem::path other = folder_ / ".other.json.Ab3xZ9";
  for (const auto& path : {stale, live, other}) std::ofstream(path) << "815200363155";
  os::File held(::open(live.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(static_cast<int>(held.Native()), LOCK_EX), 0);

  EXPECT_EQ(Send("00 20 00 F2 06 000000000000"), "63C2");
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(WriteBackTest, AChangeThatCannotBeWrittenIsNotMade) {
  Insert(ExampleImage());
  std::string changeRefused;
  WhileUnwritable([&] { changeRefused = Send(Change(kUserCode, kOtherCode)); });

  EXPECT_EQ(changeRefused, "6581");
  EXPECT_EQ(Stored(), ExampleImage());
  EXPECT_EQ(Send("00 20 00 F2"), "63C3");
  EXPECT_EQ(Send("00 20 00 F2 06 815200363155"), "9000");
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    EXPECT_EQ(entry.path(), imagePath_) << "a temp file was left behind";
  }
}

// Its own text is longer than the compact text it was read from: six bytes
// more a file, with every identifier a file.
TEST_F(WriteBackTest, AChangeWhoseImageCouldNotBeLoadedAgainIsNotMade) {
  std::string files = R"("FF02": "0005416C696365")";
  for (uint32_t id = 0; id <= 0xFFFF; ++id) {
    if (id == 0xFF02) continue;
    const uint8_t key[] = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
    files += ",\"" + ToHex(key) + "\":\"\"";
  }
  const std::string compact = R"({"atr": "3B6F00000120101112131415161718191A1B1C", "files": {)" +
                              files + R"(}, "pins": {"F2": {"code": "815200363155", "tries": 3, )" +
                              R"("maxTries": 3}}})";
  ASSERT_LE(compact.size(), kMaxImageBytes);
  std::ofstream(imagePath_) << compact;
  std::string error;
  card_ = SimCard::Open(imagePath_, &error);
  ASSERT_TRUE(card_) << error;
  ASSERT_GT(SerializeTokenImage(Stored()).size(), kMaxImageBytes);

  EXPECT_EQ(Send(Change(kUserCode, kOtherCode)), "6581");
  EXPECT_EQ(Stored().pins.at(0xF2).code, Bytes(kUserCode));
  EXPECT_FALSE(SaveTokenImage(imagePath_, Stored(), &error));
  EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

// Otherwise an image that cannot be written would give endless tries. The
// try is taken on the card before a code is judged, so while the image cannot
// be written no code is judged, in this card or one opened afresh on it.
TEST_F(WriteBackTest, AMissThatCannotBeWrittenStillCountsAndNoCodeIsJudgedUntilItIs) {
  Insert(ExampleImage());
  std::vector<std::string> answers;
  std::string reopenedTries;
  WhileUnwritable([&] {
    answers.push_back(Send("00 20 00 F2 06 000000000000"));
    for (int i = 0; i < 20; ++i) answers.push_back(Send("00 20 00 F2 06 000000000000"));
    answers.push_back(Send("00 20 00 F2 06 815200363155"));
    answers.push_back(Send(Change(kUserCode, kOtherCode)));
    // The next connection opens the card afresh from the same image.
    std::string error;
    card_ = SimCard::Open(imagePath_, &error);
    ASSERT_TRUE(card_) << error;
    reopenedTries = Send("00 20 00 F2");
    answers.push_back(Send("00 20 00 F2 06 815200363155"));
  });
  for (const std::string& answer : answers) EXPECT_EQ(answer, "6581");
  EXPECT_EQ(reopenedTries, "63C3");  // no code was judged
  EXPECT_EQ(Stored(), ExampleImage());

  // Writable again: each try is on disk before its answer.
  EXPECT_EQ(Send("00 20 00 F2 06 000000000000"), "63C2");
  EXPECT_EQ(Stored().pins.at(0xF2).tries, 2);
  EXPECT_EQ(Send("00 20 00 F2 06 815200363155"), "9000");
  EXPECT_EQ(Stored().pins.at(0xF2).tries, 3);
}

// The host and varkel-vcard are two processes on one image: what one card
// counted, the other sees, also when one of them cannot write the image
// (here a child process whose file size limit stops every write).
TEST_F(WriteBackTest, CardsInTwoProcessesOnOneImageCountTheSameTries) {
  Insert(ExampleImage());
  int toParent[2];
  ASSERT_EQ(::pipe(toParent), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(toParent[0]);
    std::string answers;
    WhileUnwritable([&] {
      for (const char* command : {"00 20 00 F2 06 000000000000", "00 20 00 F2",
                                  "00 20 00 F1 06 000000000000", "00 20 00 F1"}) {
        answers += (answers.empty() ? "" : " ") + Send(command);
      }
    });
    const bool written = ::write(toParent[1], answers.data(), answers.size()) ==
                         static_cast<ssize_t>(answers.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(toParent[1]);
  std::string childAnswers;
  char buffer[256];
  for (ssize_t got; (got = ::read(toParent[0], buffer, sizeof buffer)) > 0;) {
    childAnswers.append(buffer, static_cast<size_t>(got));
  }
  ::close(toParent[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The child's card judged nothing it could not count; this process's card
  // on the same image then tells the same tries, and counts on from there.
  EXPECT_EQ(childAnswers, "6581 63C3 6581 63C5");
  std::string error;
  card_ = SimCard::Open(imagePath_, &error);
  ASSERT_TRUE(card_) << error;
  EXPECT_EQ(Send("00 20 00 F2"), "63C3");
  EXPECT_EQ(Send("00 20 00 F2 06 000000000000"), "63C2");
  EXPECT_EQ(Send("00 20 00 F1"), "63C5");
}

TEST_F(WriteBackTest, AnImageReplacedByAnotherProgramIsReadAgain) {
  Insert(ExampleImage());
  TokenImage replaced = ExampleImage();
  replaced.pins[0xF2].tries = 1;
  std::string error;
  ASSERT_TRUE(SaveTokenImage(imagePath_, replaced, &error)) << error;
  EXPECT_EQ(Send("00 20 00 F2"), "63C1");

  // A malformed replacement leaves the card as it was, and its next change
  // writes a whole image again.
  ASSERT_TRUE(WriteFileAtomically(imagePath_, "{broken", &error)) << error;
  EXPECT_EQ(Send("00 20 00 F2"), "63C1");
  EXPECT_EQ(Send("00 20 00 F2 06 000000000000"), "63C0");
  EXPECT_EQ(Stored().pins.at(0xF2).tries, 0);
  EXPECT_EQ(std::filesystem::status(imagePath_).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace varkel::token
