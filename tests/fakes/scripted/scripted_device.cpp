#include "scripted_device.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "base/hex.h"
#include "device/pell.h"

namespace varkel::test {

namespace {

using Bytes = std::vector<uint8_t>;

// Test scripts are written by hand: a typo is a broken test, said loudly.
Bytes ParseHex(const std::string& hex) {
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  auto bytes = varkel::ParseHex(digits);
  if (!bytes) throw std::invalid_argument("bad hex in script: " + hex);
  return *bytes;
}

std::string Hex(const uint8_t* bytes, size_t size) {
  return ToHex({bytes, size});
}

// A code of 0 means that no failure is set, whatever after holds.
struct Failure {
  uint32_t code = 0;
  uint32_t after = 0;
};

// The state behind both the test's functions and the exports; the mutex guards every other field.
// list and listSize are separate so that a test can report a size that disagrees with the bytes.
struct State {
  std::mutex mutex;
  std::vector<Reader> readers;
  std::string list = std::string(1, '\0');
  uint32_t listSize = 1;
  Bytes atr;
  uint32_t handle = 0;
  std::chrono::microseconds transmitDelay{0};
  // Both arrays are indexed by PellCall, from ListReaders at 0 to GetATR at 5; another enumerator
  // needs larger arrays.
  std::array<Failure, 6> failures{};
  std::array<uint32_t, 6> callCounts{};
  std::deque<Step> steps;
  size_t stepNumber = 0;
  std::string mismatch;
  std::vector<Call> calls;

  // Logs the call; nonzero when it is to fail.
  uint32_t Enter(PellCall call, std::string text) {
    // The caller must hold the mutex. Logging comes first, so calls that are made to fail appear
    // in the log too.
    calls.push_back({std::move(text), std::this_thread::get_id()});
    const auto i = static_cast<size_t>(call);
    const Failure& f = failures[i];
    // Calls are counted only while a failure is set. With after at 2, the counts 0 and 1 pass, and
    // the third call and those following it fail.
    return f.code && callCounts[i]++ >= f.after ? f.code : 0;
  }
};

State& S() {
  static State state;
  return state;
}

// Readers A and B give A, NUL, B, NUL, NUL: five bytes. No readers give a single NUL, the same
// list as after Reset.
std::string ListOf(const std::vector<Reader>& readers) {
  std::string list;
  for (const Reader& r : readers) list += r.name + '\0';
  return list + '\0';
}

}  // namespace

void Reset() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  // State holds a mutex and cannot be assigned as a whole, so the fields are cleared one by one; a
  // new field needs its own line here.
  s.readers.clear();
  s.list = std::string(1, '\0');
  s.listSize = 1;
  s.atr.clear();
  s.handle = 0;
  s.transmitDelay = {};
  s.failures = {};
  s.callCounts = {};
  s.steps.clear();
  s.stepNumber = 0;
  s.mismatch.clear();
  s.calls.clear();
}

void SetReaders(std::vector<Reader> readers) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  // Built before readers is moved from below.
  s.list = ListOf(readers);
  s.listSize = static_cast<uint32_t>(s.list.size());
  s.readers = std::move(readers);
}

void SetReaderList(std::string bytes, uint32_t reportedSize) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  s.list = std::move(bytes);
  s.listSize = reportedSize;
}

void SetAtr(const std::string& hex) {
  // Parsed before anything changes, so a script error that throws leaves the previous ATR in
  // place.
  Bytes atr = ParseHex(hex);
  State& s = S();
  std::lock_guard lock(s.mutex);
  s.atr = std::move(atr);
}

void SetConnectHandle(uint32_t handle) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  s.handle = handle;
}

void SetTransmitDelay(std::chrono::microseconds delay) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  s.transmitDelay = delay;
}

void FailCall(PellCall call, uint32_t code, uint32_t after) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  s.failures[static_cast<size_t>(call)] = {code, after};
  // Counting starts afresh here, so earlier calls do not use up the new allowance.
  s.callCounts[static_cast<size_t>(call)] = 0;
}

void Expect(const std::vector<Step>& steps) {
  // All steps are parsed before the first is queued; if one throws, none of them is added.
  for (const Step& step : steps) {
    ParseHex(step.command);  // a typo fails here, not as a mismatch later
    ParseHex(step.answer);
  }
  State& s = S();
  std::lock_guard lock(s.mutex);
  s.steps.insert(s.steps.end(), steps.begin(), steps.end());
}

std::string Mismatch() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  return s.mismatch;
}

size_t StepsLeft() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  return s.steps.size();
}

std::vector<Call> Calls() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  return s.calls;
}

std::vector<std::string> CallTexts(const std::string& prefix) {
  std::vector<std::string> texts;
  // Calls() takes the mutex and returns a copy, so this function must not lock it as well.
  for (const Call& c : Calls()) {
    if (c.text.starts_with(prefix)) texts.push_back(c.text);
  }
  return texts;
}

namespace {

uint32_t Transmit(const uint8_t* command, uint32_t commandLength, uint8_t* response,
                  uint32_t* responseLength, uint32_t* statusWord) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  const std::string sent = Hex(command, commandLength);
  // An injected failure returns before the step is counted or looked at, so the script stays where
  // it was and the same command can be sent again.
  if (uint32_t code = s.Enter(PellCall::Transmit, "Transmit " + sent)) return code;
  // Until the first mismatch, each counted command uses up one step, so this number is the step's
  // place in the script, counted from 1.
  const size_t number = ++s.stepNumber;
  auto fail = [&](const std::string& why) {
    if (s.mismatch.empty()) {
      s.mismatch = "at step " + std::to_string(number) + ": unexpected command " + sent + why;
    }
    return kUnexpectedCommand;
  };
  if (s.steps.empty()) return fail(" (the script has ended)");
  // A copy, because the step is still read after pop_front has destroyed the original.
  const Step step = s.steps.front();
  const Bytes expected = ParseHex(step.command);
  // Turning the script's bytes back into text drops blanks and lower case: "00 a4" is compared as
  // "00A4".
  const std::string want = Hex(expected.data(), expected.size());
  // This return comes before the pop, so the step stays at the front for the next command and
  // StepsLeft() still counts it.
  if (want != sent) return fail(" (expected " + want + ")");
  if (step.capacity && step.capacity != *responseLength) {
    return fail(" with capacity " + std::to_string(*responseLength) + " (expected " +
                std::to_string(step.capacity) + ")");
  }
  s.steps.pop_front();
  // A step with a result is used up like any other, but the caller's output areas stay untouched.
  if (step.result) return step.result;

  const Bytes answer = ParseHex(step.answer);
  if (answer.size() < 2) return fail(" (the script's answer has no status word)");
  // The last two bytes are the status word. "01 02 90 00" gives two data bytes and 0x9000; "6A82"
  // gives no data and 0x6A82.
  const size_t data = answer.size() - 2;
  if (data > *responseLength) return kNotAnswerable;
  std::memcpy(response, answer.data(), data);
  *responseLength = static_cast<uint32_t>(data);
  *statusWord = answer[data] << 8 | answer[data + 1];
  return 0;
}

}  // namespace

}  // namespace varkel::test

using namespace varkel::test;

extern "C" {

PELL_EXPORT uint32_t PELLAPI PellListReaders(char* list, uint32_t* size, uint32_t* word) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (uint32_t code =
          s.Enter(PellCall::ListReaders, list ? "ListReaders fetch" : "ListReaders size")) {
    return code;
  }
  *word = 0x5A5A5A5A;  // filled, never to be read
  if (!list) {
    *size = s.listSize;
    return 0;
  }
  // The reported size may exceed the bytes held, so the copy takes the smaller. Three bytes
  // reported as 10 answer 10 to the size call, but the fetch copies three and reports three.
  const uint32_t n = std::min<uint32_t>(s.listSize, static_cast<uint32_t>(s.list.size()));
  if (*size < n) return kNotAnswerable;
  std::memcpy(list, s.list.data(), n);
  *size = n;
  return 0;
}

PELL_EXPORT uint32_t PELLAPI PellGetDevState(const char* reader, uint32_t* state) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (uint32_t code = s.Enter(PellCall::GetDevState, std::string("GetDevState ") + reader)) {
    return code;
  }
  // A name that matches no reader is no error: the call succeeds with state 0.
  for (const Reader& r : s.readers) {
    if (r.name != reader) continue;
    if (r.result) return r.result;
    *state = r.state;
    return 0;
  }
  *state = 0;
  return 0;
}

PELL_EXPORT uint32_t PELLAPI PellConnectDev(const char* reader, uint32_t* card) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (uint32_t code = s.Enter(PellCall::ConnectDev, std::string("ConnectDev ") + reader)) {
    return code;
  }
  *card = s.handle;
  return 0;
}

PELL_EXPORT uint32_t PELLAPI PellDisconnectDev(uint32_t card) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  char text[32];
  // The handle is logged in lower-case hex without a prefix, so 0x1F reads "DisconnectDev 1f".
  std::snprintf(text, sizeof text, "DisconnectDev %x", card);
  return s.Enter(PellCall::DisconnectDev, text);
}

PELL_EXPORT uint32_t PELLAPI PellTransmit(uint32_t, const uint8_t* command, uint32_t commandLength,
                                          uint8_t* response, uint32_t* responseLength,
                                          uint32_t* statusWord) {
  // Transmit takes and releases the mutex itself, so it must not be held here.
  const uint32_t result = Transmit(command, commandLength, response, responseLength, statusWord);
  std::chrono::microseconds delay;
  {
    // The delay is copied under the mutex and slept after its release, so other threads can enter
    // meanwhile. Failed exchanges are delayed too.
    std::lock_guard lock(S().mutex);
    delay = S().transmitDelay;
  }
  std::this_thread::sleep_for(delay);
  return result;
}

PELL_EXPORT uint32_t PELLAPI PellGetATR(uint32_t, uint8_t* atr, uint32_t* atrLength) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (uint32_t code = s.Enter(PellCall::GetATR, "GetATR")) return code;
  if (s.atr.size() > *atrLength) return kNotAnswerable;
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (!s.atr.empty()) std::memcpy(atr, s.atr.data(), s.atr.size());
  *atrLength = static_cast<uint32_t>(s.atr.size());
  return 0;
}

PELL_EXPORT uint32_t PELLAPI PellWaitForDevEvent(char*, uint32_t*, uint32_t*) {
  // PellCall has no entry for this call, so it is neither logged nor open to injected failures.
  return kNotAnswerable;
}

}  // extern "C"
