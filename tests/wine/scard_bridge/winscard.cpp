// A test-only winscard.dll: Wine's own is stubs, so each SCard call the
// device library makes goes over loopback to the Linux side of the bridge,
// which makes it on pcsc-lite. Each thread has a connection of its own, so a
// blocked status call never holds up another thread's cancel.
#include <windows.h>
#include <winsock2.h>
#define WINSCARDDATA
#include <winscard.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "wire.h"

using varkel::bridge::Op;
using varkel::bridge::Reader;
using varkel::bridge::Writer;

extern "C" {
// Turns each SCard function into a remote call: the arguments go into a Writer behind an op
// number, the calling thread's Link sends it, and the Reader that comes back is unpacked in a
// fixed field order. Result must take the first field before anything else is read, and further
// fields are read only on success. No request is repeated after a failure; the thread's next call
// opens a new connection instead. Callers pass the address of one of these constants to
// SCardTransmit, which forwards only its protocol.
const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};
}

namespace {

// The thread's connection to the bridge; made on first use, made anew after
// a failure (the bridge may have been restarted).
class Link {
 public:
  ~Link() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }

  // Sends the request and returns the answer, whose first field is the
  // SCard result; nothing when the bridge cannot be reached.
  std::optional<Reader> Call(const Writer& request) {
    if (!Open()) return std::nullopt;
    // The wire helpers take any count of 0 or less as failure, which covers both a closed peer and
    // SOCKET_ERROR (-1).
    auto send = [&](const uint8_t* data, size_t size) {
      return static_cast<long>(
          ::send(socket_, reinterpret_cast<const char*>(data), static_cast<int>(size), 0));
    };
    auto receive = [&](uint8_t* data, size_t size) {
      return static_cast<long>(
          ::recv(socket_, reinterpret_cast<char*>(data), static_cast<int>(size), 0));
    };
    std::optional<Reader> answer;
    if (varkel::bridge::SendFrame(send, request)) answer = varkel::bridge::ReceiveFrame(receive);
    // After a failure the stream may hold half a request or a late answer, and the next call would
    // read the wrong bytes from it. The request is not sent again, since the bridge may already
    // have carried it out.
    if (!answer) {
      closesocket(socket_);
      socket_ = INVALID_SOCKET;
    }
    return answer;
  }

 private:
  bool Open() {
    if (socket_ != INVALID_SOCKET) return true;
    // Static, so all threads' links share it: WSAStartup runs once in the process, and other
    // threads wait until it is done.
    static std::once_flag started;
    std::call_once(started, [] {
      WSADATA data;
      WSAStartup(MAKEWORD(2, 2), &data);
    });
    const char* port = std::getenv("VARKEL_SCARD_BRIDGE");
    if (!port) return false;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      closesocket(s);
      return false;
    }
    // A call is one small frame and then a wait, so small segments should not be held back to be
    // merged. If the option fails, only speed is lost.
    BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
               sizeof noDelay);
    // Set only once connected, so a failed attempt leaves the link closed and the next call tries
    // again.
    socket_ = s;
    return true;
  }

  SOCKET socket_ = INVALID_SOCKET;
};

// No lock is needed, as each thread sees only its own link. Contexts and card handles do cross
// threads, so the bridge has to accept them on any connection.
thread_local Link t_link;

Writer Request(Op op) {
  Writer request;
  request.U32(static_cast<uint32_t>(op));
  return request;
}

// The call's result, or no service when the bridge is away or garbled.
LONG Result(std::optional<Reader>& answer) {
  if (!answer) return SCARD_E_NO_SERVICE;
  LONG result = static_cast<LONG>(answer->U32());
  // A short frame makes U32 return 0, which equals SCARD_S_SUCCESS, so ok() has to be asked before
  // the value is used.
  return answer->ok() ? result : SCARD_F_COMM_ERROR;
}

// Follows the PC/SC length convention: a null area only asks for the size, and a short buffer gets
// the size it needs but no data. A 19-byte ATR offered 10 bytes sets length to 19 and returns
// SCARD_E_INSUFFICIENT_BUFFER.
LONG CopyOut(const std::vector<uint8_t>& bytes, void* area, DWORD* length) {
  if (!length) return SCARD_E_INVALID_PARAMETER;
  if (*length == SCARD_AUTOALLOCATE) return SCARD_E_INVALID_PARAMETER;  // not needed by our callers
  // Saved first, because the next line overwrites it with the needed size.
  DWORD capacity = *length;
  *length = static_cast<DWORD>(bytes.size());
  if (!area) return SCARD_S_SUCCESS;
  if (capacity < bytes.size()) return SCARD_E_INSUFFICIENT_BUFFER;
  if (!bytes.empty()) std::memcpy(area, bytes.data(), bytes.size());
  return SCARD_S_SUCCESS;
}

}  // namespace

extern "C" {

LONG WINAPI SCardEstablishContext(DWORD scope, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
  if (!context) return SCARD_E_INVALID_PARAMETER;
  auto answer = t_link.Call(Request(Op::kEstablish).U32(scope));
  LONG result = Result(answer);
  if (result == SCARD_S_SUCCESS) *context = answer->U32();
  return result;
}

LONG WINAPI SCardReleaseContext(SCARDCONTEXT context) {
  // SCARDCONTEXT is pointer-sized on Windows, but its value came from a u32 in
  // SCardEstablishContext, so the cast loses nothing.
  auto answer = t_link.Call(Request(Op::kRelease).U32(static_cast<uint32_t>(context)));
  return Result(answer);
}

// The groups argument is ignored. Asking for the size and then the list takes two round trips, and
// the list may have grown between them.
LONG WINAPI SCardListReadersA(SCARDCONTEXT context, LPCSTR, LPSTR readers, LPDWORD length) {
  auto answer = t_link.Call(Request(Op::kListReaders).U32(static_cast<uint32_t>(context)));
  LONG result = Result(answer);
  if (result != SCARD_S_SUCCESS) return result;
  return CopyOut(answer->Bytes(), readers, length);
}

LONG WINAPI SCardGetStatusChangeA(SCARDCONTEXT context, DWORD timeout, LPSCARD_READERSTATEA states,
                                  DWORD count) {
  if (count && !states) return SCARD_E_INVALID_PARAMETER;
  Writer request = Request(Op::kStatusChange);
  request.U32(static_cast<uint32_t>(context)).U32(timeout).U32(count);
  for (DWORD i = 0; i < count; ++i) {
    request.Text(states[i].szReader ? states[i].szReader : "").U32(states[i].dwCurrentState);
  }
  // Blocks until the bridge answers, with no time limit on this side; the timeout only travels in
  // the request.
  auto answer = t_link.Call(request);
  LONG result = Result(answer);
  // On a timeout or a cancel the caller's states stay as they were.
  if (result != SCARD_S_SUCCESS) return result;
  for (DWORD i = 0; i < count; ++i) {
    states[i].dwEventState = answer->U32();
    std::vector<uint8_t> atr = answer->Bytes();
    // An ATR longer than the structure's array is cut to fit.
    states[i].cbAtr = static_cast<DWORD>(std::min(atr.size(), sizeof states[i].rgbAtr));
    std::memcpy(states[i].rgbAtr, atr.data(), states[i].cbAtr);
  }
  // One check after the loop is enough: a failed Reader keeps returning zeros and empty bytes. The
  // states may then be partly overwritten.
  return answer->ok() ? result : SCARD_F_COMM_ERROR;
}

LONG WINAPI SCardCancel(SCARDCONTEXT context) {
  auto answer = t_link.Call(Request(Op::kCancel).U32(static_cast<uint32_t>(context)));
  return Result(answer);
}

LONG WINAPI SCardConnectA(SCARDCONTEXT context, LPCSTR reader, DWORD share, DWORD protocols,
                          LPSCARDHANDLE card, LPDWORD active) {
  if (!reader || !card || !active) return SCARD_E_INVALID_PARAMETER;
  auto answer = t_link.Call(Request(Op::kConnect)
                                .U32(static_cast<uint32_t>(context))
                                .Text(reader)
                                .U32(share)
                                .U32(protocols));
  LONG result = Result(answer);
  if (result != SCARD_S_SUCCESS) return result;
  *card = answer->U32();
  *active = answer->U32();
  return result;
}

LONG WINAPI SCardDisconnect(SCARDHANDLE card, DWORD disposition) {
  auto answer =
      t_link.Call(Request(Op::kDisconnect).U32(static_cast<uint32_t>(card)).U32(disposition));
  return Result(answer);
}

LONG WINAPI SCardTransmit(SCARDHANDLE card, LPCSCARD_IO_REQUEST sendPci, LPCBYTE command,
                          DWORD commandLength, LPSCARD_IO_REQUEST, LPBYTE response,
                          LPDWORD responseLength) {
  if (!sendPci || !command || !responseLength) return SCARD_E_INVALID_PARAMETER;
  auto answer = t_link.Call(Request(Op::kTransmit)
                                .U32(static_cast<uint32_t>(card))
                                .U32(sendPci->dwProtocol)
                                .Bytes(command, commandLength)
                                .U32(*responseLength));
  LONG result = Result(answer);
  if (result != SCARD_S_SUCCESS) return result;
  // The command has already run on the card by now, even if its response does not fit the caller's
  // buffer.
  return CopyOut(answer->Bytes(), response, responseLength);
}

LONG WINAPI SCardStatusA(SCARDHANDLE card, LPSTR readerName, LPDWORD readerLength, LPDWORD state,
                         LPDWORD protocol, LPBYTE atr, LPDWORD atrLength) {
  auto answer = t_link.Call(Request(Op::kStatus).U32(static_cast<uint32_t>(card)));
  LONG result = Result(answer);
  if (result != SCARD_S_SUCCESS) return result;
  std::string name = answer->Text();
  DWORD gotState = answer->U32();
  DWORD gotProtocol = answer->U32();
  std::vector<uint8_t> gotAtr = answer->Bytes();
  // Checked before any output is written, so a short answer leaves the caller's variables alone.
  if (!answer->ok()) return SCARD_F_COMM_ERROR;
  if (state) *state = gotState;
  if (protocol) *protocol = gotProtocol;
  if (readerLength) {
    // The name goes out as a multi-string with two closing zeros: "Varkel Test 00 00" has 17
    // characters and reports a length of 19.
    std::vector<uint8_t> multi(name.begin(), name.end());
    multi.push_back(0);
    multi.push_back(0);
    // A name buffer that is too small ends the call here, with state and protocol already set but
    // the ATR outputs untouched.
    if (LONG copied = CopyOut(multi, readerName, readerLength); copied != SCARD_S_SUCCESS)
      return copied;
  }
  if (atrLength) return CopyOut(gotAtr, atr, atrLength);
  return SCARD_S_SUCCESS;
}

}  // extern "C"
