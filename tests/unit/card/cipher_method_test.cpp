#include "card/cipher_methods.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/hex.h"
#include "card/card_handle.h"
#include "card/card_key_cipher.h"
#include "card_script.h"
#include "control/varkel_ctrl.h"
#include "crypto/ecb_cipher.h"
#include "platform/com_ptr.h"
#include "support/await.h"

namespace {

// The method's wait, recorded instead of slept: how long, and how many
// device library calls had been made by then.
struct Wait {
  DWORD milliseconds;
  size_t callsBefore;
};
std::vector<Wait> g_waits;

// Once armed, the wait holds its caller until opened, so that a test can
// look at what goes on meanwhile.
struct WaitGate {
  // Guards entered and open while the threads run. The test sets armed before it starts them and
  // clears the flags after joining both, so those writes need no lock.
  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false;
  bool entered = false;
  bool open = false;
} g_gate;

}  // namespace

// This binary's own Sleep stands in for the platform's.
void Sleep(DWORD milliseconds) {
  g_waits.push_back({milliseconds, varkel::test::Calls().size()});
  std::unique_lock lock(g_gate.mutex);
  // Unarmed, the wait returns at once, so the other tests lose no time to it.
  if (!g_gate.armed) return;
  g_gate.entered = true;
  g_gate.changed.notify_all();
  // The predicate makes this return at once if the gate is open already, and makes it ignore a
  // wakeup without open set. The limit lets the thread end even if nobody opens the gate.
  g_gate.changed.wait_for(lock, std::chrono::seconds(60), [] { return g_gate.open; });
}

namespace varkel {
namespace {

using test::Step;
using test::TransferSize;

const std::string kKey = "00112233445566778899AABBCCDDEEFF";
// The answer 6D00 tells no transfer size, so the 16 key bytes come in one read. The key is read
// anew by each call: two calls need these steps twice.
const std::vector<Step> kKeyRead = {
    {"00 A4 02 00 02 00 01", "9000"}, TransferSize("6D00"), {"00 B0 00 00 10", kKey + "9000"}};

// What two-key triple DES under kKey makes of hex, in upper case.
std::u16string Expected(const std::string& hex, uint8_t mode) {
  std::vector<uint8_t> key(16), data(hex.size() / 2), out(hex.size() / 2);
  EXPECT_EQ(HexToBytes(kKey.data(), 32, key.data()), ResultCode::kOk);
  EXPECT_EQ(HexToBytes(hex.data(), static_cast<uint32_t>(hex.size()), data.data()),
            ResultCode::kOk);
  EXPECT_EQ(
      EcbCrypt(data.data(), static_cast<uint32_t>(data.size()), key.data(), 16, mode, out.data()),
      ResultCode::kOk);
  std::string text(hex.size(), '\0');
  EXPECT_EQ(BytesToHex(out.data(), static_cast<uint32_t>(out.size()), text.data()),
            ResultCode::kOk);
  return std::u16string(text.begin(), text.end());
}

class OrvCryptTest : public test::ScriptedTest {
 protected:
  void SetUp() override {
    test::ScriptedTest::SetUp();
    g_waits.clear();
    g_hCard = 0x1F;
  }
  void TearDown() override {
    // Put back so that no later test in this binary starts with this handle.
    g_hCard = 0;
    test::ScriptedTest::TearDown();
  }
  // The order differs from OrvCrypt's own, so that most tests can leave out algorithm and handle.
  static std::u16string Crypt(LONG mode, const std::u16string& data, LONG length,
                              LONG algorithm = 0, LONG hCard = 0) {
    BStr text(data);
    return OrvCrypt(hCard, algorithm, mode, text.Get(), length);
  }
  // The wait came once, before any card work.
  static void ExpectWaitFirst() {
    // ASSERT leaves only this function, not the test, but it keeps g_waits[0] from being read when
    // no wait came.
    ASSERT_EQ(g_waits.size(), 1u);
    EXPECT_EQ(g_waits[0].milliseconds, 50u);
    EXPECT_EQ(g_waits[0].callsBefore, 0u);
  }
};

TEST_F(OrvCryptTest, EncryptsOneBlockWithTheCardsKey) {
  test::Expect(kKeyRead);
  EXPECT_EQ(Crypt(0, u"0123456789ABCDEF", 16), Expected("0123456789ABCDEF", 0));
  ExpectWaitFirst();
}

TEST_F(OrvCryptTest, RoundTripInUpperCase) {
  // Two blocks in lower case. They come back in upper case because the text is written anew from
  // the decrypted bytes.
  const std::u16string plain = u"0123456789abcdeffedcba9876543210";
  test::Expect(kKeyRead);
  const std::u16string cipher = Crypt(0, plain, 32);
  ASSERT_EQ(cipher.size(), 32u);
  test::Expect(kKeyRead);
  EXPECT_EQ(Crypt(1, cipher, 32), u"0123456789ABCDEFFEDCBA9876543210");
}

TEST_F(OrvCryptTest, UsesOnlyTheGivenLengthAndTheLowModeBits) {
  test::Expect(kKeyRead);
  EXPECT_EQ(Crypt(0, u"0123456789ABCDEF0000111122223333AAAAAAAA", 16),
            Expected("0123456789ABCDEF", 0));
  test::Expect(kKeyRead);
  // 256 is 0x100 and 257 is 0x101: without their high bits they act as modes 0 and 1.
  EXPECT_EQ(Crypt(256, u"0123456789ABCDEF", 16), Expected("0123456789ABCDEF", 0));
  test::Expect(kKeyRead);
  EXPECT_EQ(Crypt(257, u"0123456789ABCDEF", 16), Expected("0123456789ABCDEF", 1));
}

TEST_F(OrvCryptTest, EqualBlocksGiveEqualBlocks) {
  test::Expect(kKeyRead);
  const std::u16string out = Crypt(0, u"11223344556677881122334455667788", 32);
  // Each block is encrypted by itself, with no chaining, so a repeated block shows in the output.
  EXPECT_EQ(out.substr(0, 16), out.substr(16));
}

TEST_F(OrvCryptTest, TheHandleArgumentMakesNoDifference) {
  for (LONG hCard : {0, 1, -1, 0x1F}) {
    test::Expect(kKeyRead);
    EXPECT_EQ(Crypt(0, u"0123456789ABCDEF", 16, 0, hCard), Expected("0123456789ABCDEF", 0));
  }
}

TEST_F(OrvCryptTest, ZeroLengthStillReadsTheKey) {
  test::Expect(kKeyRead);
  // Neither the unknown mode 9 nor the bad digits matter when there is nothing to crypt.
  EXPECT_EQ(Crypt(9, u"zz", 0), u"");
  test::Expect(kKeyRead);
  EXPECT_EQ(OrvCrypt(0, 0, 0, nullptr, 0), u"");  // an absent text is the empty one
  // A failing select turns even the empty result into FALSE.
  test::Expect({{"00 A4 02 00 02 00 01", "6A82"}});
  EXPECT_EQ(Crypt(0, u"", 0), u"FALSE");
}

// Checks that fail before the wait and before any card work.
TEST_F(OrvCryptTest, ArgumentChecksComeFirst) {
  struct Case {
    const char* name;
    std::u16string data;
    LONG length;
    LONG algorithm;
  };
  // Each length breaks one rule. 24 digits are 12 bytes, a block and a half; 32 is two whole
  // blocks but more than the text holds; -16 is a multiple of 16, so its sign must be looked at.
  const Case cases[] = {
      {"15 digits", u"0123456789ABCDEF", 15, 0},
      {"17 digits", u"0123456789ABCDEF01", 17, 0},
      {"24 digits", u"0123456789ABCDEF01234567", 24, 0},
      {"longer than the text", u"0123456789ABCDEF", 32, 0},
      {"negative", u"0123456789ABCDEF", -16, 0},
      {"algorithm 1", u"0123456789ABCDEF", 16, 1},
      {"algorithm -1", u"0123456789ABCDEF", 16, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Crypt(0, c.data, c.length, c.algorithm), u"FALSE");
    EXPECT_TRUE(g_waits.empty());
  }
  // An absent text is accepted with length 0 only.
  EXPECT_EQ(OrvCrypt(0, 0, 0, nullptr, 16), u"FALSE");
  EXPECT_TRUE(test::Calls().empty());
}

// Failures after the wait, each with exactly the card work done by then.
TEST_F(OrvCryptTest, FailuresAfterTheWait) {
  struct Case {
    const char* name;
    std::u16string data;
    LONG mode;
    std::vector<Step> steps;
  };
  // Bad digits are found before the select, an unknown mode only after the key read. The steps of
  // each case pin down that order.
  const Case cases[] = {
      {"no hex digit: no card work", u"0123456789ABCDEG", 0, {}},
      {"a blank inside the used length", u"0123456789ABCD 0", 0, {}},
      // Its single-byte form ("?" for the pair) is shorter than 16 bytes.
      {"a character outside the code page", u"0123456789ABCD\U0001F600", 0, {}},
      {"no session: the select fails",
       u"0123456789ABCDEF",
       0,
       {{"00 A4 02 00 02 00 01", "", 0x80100069}}},
      {"no key file", u"0123456789ABCDEF", 0, {{"00 A4 02 00 02 00 01", "6A82"}}},
      {"the read fails",
       u"0123456789ABCDEF",
       0,
       {kKeyRead[0], kKeyRead[1], {"00 B0 00 00 10", "6982"}}},
      {"the read is short",
       u"0123456789ABCDEF",
       0,
       {kKeyRead[0], kKeyRead[1], {"00 B0 00 00 10", kKey.substr(0, 30) + "9000"}}},
      {"mode 2, after the key read", u"0123456789ABCDEF", 2, kKeyRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls and waits left from the case before would break ExpectWaitFirst, which wants one wait
    // and no call ahead of it.
    test::Reset();
    g_waits.clear();
    test::Expect(c.steps);
    EXPECT_EQ(Crypt(c.mode, c.data, 16), u"FALSE");
    ExpectWaitFirst();
    EXPECT_EQ(test::StepsLeft(), 0u);
    EXPECT_EQ(test::Mismatch(), "");
  }
}

// The wait is no card work: another page's card call goes on meanwhile,
// rather than every page's card waiting with it.
TEST_F(OrvCryptTest, AnotherControlsCardCallGoesOnDuringTheWait) {
  g_gate.armed = true;
  test::Expect(kKeyRead);  // ReadFileEx reads the same file, first
  test::Expect(kKeyRead);
  // IDispatch takes arguments in reverse, so args[0] is OrvCrypt's last parameter. Each call
  // creates its control on the thread that uses it.
  auto invoke = [](DISPID dispid, std::vector<Variant> argsLastFirst) {
    ComPtr<IDispatch> control;
    EXPECT_EQ(CVarkelCtrl::CreateInstance(nullptr, IID_IDispatch, control.PutVoid()), S_OK);
    DISPPARAMS params = {argsLastFirst.data(), nullptr, static_cast<UINT>(argsLastFirst.size()), 0};
    Variant result;
    EXPECT_EQ(
        control->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
        S_OK);
    return result.vt == VT_BSTR ? std::u16string(result.bstrVal) : u"";
  };
  std::u16string crypted;
  std::thread crypting([&] {
    // lInDataLen, bstrInData, lCryptMode, lAlgID, hCard
    std::vector<Variant> args(5);
    for (Variant& number : args) {
      number.vt = VT_I4;
      number.lVal = 0;
    }
    args[0].lVal = 16;
    args[1].vt = VT_BSTR;
    args[1].bstrVal = SysAllocString(u"0123456789ABCDEF");
    crypted = invoke(11, std::move(args));
  });
  {
    // The reading may start only once OrvCrypt is held in its wait; otherwise it could finish
    // before the wait began and prove nothing.
    std::unique_lock lock(g_gate.mutex);
    g_gate.changed.wait(lock, [] { return g_gate.entered; });
  }
  std::atomic<bool> read{false};
  std::u16string readText;
  std::thread reading([&] {
    readText = invoke(10, {});
    read = true;
  });
  // Kept for later rather than asserted here: leaving the test with joinable threads would
  // terminate the program, so the gate must open and both joins must run first.
  const bool readDuringTheWait = test::Await([&] { return read.load(); });
  {
    // Set under the mutex, so that the change cannot fall between Sleep's test of open and its
    // going to sleep, where the notification would be lost.
    std::lock_guard lock(g_gate.mutex);
    g_gate.open = true;
  }
  g_gate.changed.notify_all();
  crypting.join();
  reading.join();
  // A gate left armed would hold the next test's wait.
  g_gate.armed = g_gate.entered = g_gate.open = false;

  EXPECT_TRUE(readDuringTheWait) << "the card call waited for OrvCrypt's wait";
  EXPECT_EQ(readText, std::u16string(kKey.begin(), kKey.end()));
  EXPECT_EQ(crypted, Expected("0123456789ABCDEF", 0));
}

TEST_F(OrvCryptTest, CardKeyCipherCodes) {
  char out[16];
  EXPECT_EQ(CryptWithCardKey(0, nullptr, 16, out), ResultCode::kCipherInput);
  EXPECT_EQ(CryptWithCardKey(0, "0123456789ABCDEF", 16, nullptr), ResultCode::kCipherInput);
  EXPECT_EQ(CryptWithCardKey(0, "0123456789ABCDEF", 8, out), ResultCode::kCipherInput);
  EXPECT_EQ(CryptWithCardKey(0, "0123456789ABCDEX", 16, out), ResultCode::kBadHexDigit);
  EXPECT_TRUE(test::Calls().empty());

  test::Expect({{"00 A4 02 00 02 00 01", "6A82"}});
  EXPECT_EQ(CryptWithCardKey(0, "0123456789ABCDEF", 16, out), ResultCode{0x80106AF1});
  test::Expect({kKeyRead[0], kKeyRead[1], {"00 B0 00 00 10", kKey.substr(0, 30) + "9000"}});
  EXPECT_EQ(CryptWithCardKey(0, "0123456789ABCDEF", 16, out), ResultCode::kBadBuffer);
  test::Expect(kKeyRead);
  EXPECT_EQ(CryptWithCardKey(2, "0123456789ABCDEF", 16, out), ResultCode::kCryptMode);
}

}  // namespace
}  // namespace varkel
