// The scripted device library: a real shared library with the seven Pell*
// exports, whose answers a test writes down as a card conversation, a list of
// (expected command, answer) steps, plus the readers, their states, the ATR,
// the connect handle and injected failures.
//
// How a test reaches it: the test links this library directly and sets
// VARKEL_DEVICE_LIB to its file name (it lands beside the platform library,
// where the loader looks for a bare name). The module's loader then opens
// the very file the test already has loaded, so the script the test writes
// and the calls the module makes meet in one instance, through the same
// dlopen/dlsym road as any maker's library.
//
// Every function is safe to call from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#define VARKEL_FAKE_API __attribute__((visibility("default")))
#elif defined(VARKEL_FAKE_BUILD)
#define VARKEL_FAKE_API __declspec(dllexport)
#else
#define VARKEL_FAKE_API __declspec(dllimport)
#endif

namespace varkel::test {

// One exchange of the conversation.
struct Step {
  std::string command;    // the command bytes the card expects, hex; blanks ignored
  std::string answer;     // response data then SW1 SW2, hex; blanks ignored
  uint32_t result = 0;    // nonzero: PellTransmit returns it and answers nothing
  uint32_t capacity = 0;  // nonzero: the response capacity the command must come with
};

struct Reader {
  std::string name;
  uint32_t state = 0x20;  // what PellGetDevState reports (0x20: a key is in)
  uint32_t result = 0;    // nonzero: PellGetDevState fails with it for this reader
};

enum class PellCall { ListReaders, GetDevState, ConnectDev, DisconnectDev, Transmit, GetATR };

// What reached the library, in order, e.g. "ListReaders size",
// "ListReaders fetch", "GetDevState Reader A", "ConnectDev Reader A",
// "DisconnectDev 1f", "GetATR", "Transmit 00A4020002FF02".
struct Call {
  std::string text;
  std::thread::id thread;
};

// PellTransmit's result after a command the script did not expect.
constexpr uint32_t kUnexpectedCommand = 0xFA4E0001;
// Result of a call that cannot be answered: an area too small for the list
// or the ATR, or PellWaitForDevEvent (never scripted).
constexpr uint32_t kNotAnswerable = 0xFA4E0002;

// Back to nothing: no readers, an empty ATR, handle 0, no steps, no failures,
// an empty log.
VARKEL_FAKE_API void Reset();

// The list PellListReaders reports: the names, each ended by a NUL, and the
// final empty name.
VARKEL_FAKE_API void SetReaders(std::vector<Reader> readers);
// A raw list and the size reported for it, for lists no sound library
// reports (an empty size, a missing final empty name). States then come from
// the readers of SetReaders.
VARKEL_FAKE_API void SetReaderList(std::string bytes, uint32_t reportedSize);
VARKEL_FAKE_API void SetAtr(const std::string& hex);
VARKEL_FAKE_API void SetConnectHandle(uint32_t handle);
// The call fails with code, after `after` calls of it succeeded.
VARKEL_FAKE_API void FailCall(PellCall call, uint32_t code, uint32_t after = 0);
// Every PellTransmit takes this long (outside the library's own lock), so
// that two threads' exchanges would interleave unless something orders them.
VARKEL_FAKE_API void SetTransmitDelay(std::chrono::microseconds delay);
// Appends steps to the conversation.
VARKEL_FAKE_API void Expect(const std::vector<Step>& steps);

// The first mismatch, "at step N: unexpected command ...", or empty.
VARKEL_FAKE_API std::string Mismatch();
VARKEL_FAKE_API size_t StepsLeft();
VARKEL_FAKE_API std::vector<Call> Calls();
// The texts of Calls() whose text starts with prefix.
VARKEL_FAKE_API std::vector<std::string> CallTexts(const std::string& prefix = "");

}  // namespace varkel::test
