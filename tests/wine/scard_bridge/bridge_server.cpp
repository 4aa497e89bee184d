#include "bridge_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "scard.h"
#include "wire.h"

namespace varkel::bridge {

using pcsc::Code;
using pcsc::SendPci;

BridgeServer::BridgeServer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at 0, so the system picks a free one at bind, and getsockname reads it back
  // into address.
  socklen_t size = sizeof address;
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("bridge: cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  // Started last, when the listener and port are set. If the constructor throws before this, there
  // is no thread to join.
  acceptor_ = std::thread(&BridgeServer::Accept, this);
}

BridgeServer::~BridgeServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so each accepted connection is either in connections_ already and shut
    // down below, or seen by Accept after this and closed there.
    stopping_ = true;
    // Ends the calls still blocked in pcsc-lite, and the connections.
    for (long context : contexts_) SCardCancel(context);
    // shutdown wakes the blocked recv but leaves the descriptor open, because its Serve thread is
    // the one to close it.
    for (int connection : connections_) shutdown(connection, SHUT_RDWR);
  }
  // On Linux this makes a blocked accept4 fail, which ends the accepting thread.
  shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  close(listener_);
  // The acceptor has been joined, so servers_ can no longer grow. The lock must not be held here,
  // as every Serve takes it on its way out.
  for (std::thread& server : servers_) server.join();
  // No other thread is left, so contexts_ is read without the lock.
  for (long context : contexts_) SCardReleaseContext(context);
}

void BridgeServer::Accept() {
  for (;;) {
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    std::lock_guard lock(mutex_);
    if (stopping_) {
      close(connection);
      return;
    }
    int one = 1;
    // Requests and answers are small and take turns, so waiting to gather more data would only
    // delay each call.
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    connections_.insert(connection);
    servers_.emplace_back(&BridgeServer::Serve, this, connection);
  }
}

void BridgeServer::Serve(int connection) {
  auto receive = [&](uint8_t* data, size_t size) {
    return static_cast<long>(recv(connection, data, size, 0));
  };
  auto send = [&](const uint8_t* data, size_t size) {
    return static_cast<long>(::send(connection, data, size, MSG_NOSIGNAL));
  };
  for (;;) {
    std::optional<Reader> request = ReceiveFrame(receive);
    if (!request) break;
    Writer answer;
    auto op = static_cast<Op>(request->U32());
    switch (op) {
      case Op::kEstablish: {
        DWORD scope = request->U32();
        SCARDCONTEXT context = 0;
        LONG result = SCardEstablishContext(scope, nullptr, nullptr, &context);
        if (result == SCARD_S_SUCCESS) {
          std::lock_guard lock(mutex_);
          contexts_.insert(context);
        }
        answer.U32(Code(result)).U32(static_cast<uint32_t>(context));
        break;
      }
      case Op::kRelease: {
        SCARDCONTEXT context = request->U32();
        {
          std::lock_guard lock(mutex_);
          contexts_.erase(context);
        }
        answer.U32(Code(SCardReleaseContext(context)));
        break;
      }
      case Op::kListReaders: {
        SCARDCONTEXT context = request->U32();
        DWORD size = 0;
        LONG result = SCardListReaders(context, nullptr, nullptr, &size);
        std::vector<char> list(size);
        if (result == SCARD_S_SUCCESS)
          result = SCardListReaders(context, nullptr, list.data(), &size);
        list.resize(result == SCARD_S_SUCCESS ? size : 0);
        answer.U32(Code(result)).Bytes(list.data(), static_cast<uint32_t>(list.size()));
        break;
      }
      case Op::kStatusChange: {
        SCARDCONTEXT context = request->U32();
        DWORD timeout = request->U32();
        uint32_t count = std::min<uint32_t>(request->U32(), 64);
        std::vector<std::string> names(count);
        std::vector<SCARD_READERSTATE> states(count);
        for (uint32_t i = 0; i < count; ++i) {
          names[i] = request->Text();
          states[i].szReader = names[i].c_str();
          states[i].dwCurrentState = request->U32();
        }
        LONG result = request->ok() ? SCardGetStatusChange(context, timeout, states.data(), count)
                                    : SCARD_E_INVALID_PARAMETER;
        answer.U32(Code(result));
        for (const SCARD_READERSTATE& state : states) {
          answer.U32(static_cast<uint32_t>(state.dwEventState))
              .Bytes(state.rgbAtr, static_cast<uint32_t>(state.cbAtr));
        }
        break;
      }
      case Op::kCancel:
        answer.U32(Code(SCardCancel(request->U32())));
        break;
      case Op::kConnect: {
        SCARDCONTEXT context = request->U32();
        std::string reader = request->Text();
        DWORD share = request->U32();
        DWORD protocols = request->U32();
        SCARDHANDLE card = 0;
        DWORD active = 0;
        LONG result = SCardConnect(context, reader.c_str(), share, protocols, &card, &active);
        answer.U32(Code(result))
            .U32(static_cast<uint32_t>(card))
            .U32(static_cast<uint32_t>(active));
        break;
      }
      case Op::kDisconnect: {
        SCARDHANDLE card = request->U32();
        answer.U32(Code(SCardDisconnect(card, request->U32())));
        break;
      }
      case Op::kTransmit: {
        SCARDHANDLE card = request->U32();
        uint32_t protocol = request->U32();
        std::vector<uint8_t> command = request->Bytes();
        DWORD length = std::min<uint32_t>(request->U32(), MAX_BUFFER_SIZE_EXTENDED);
        std::vector<uint8_t> response(length);
        LONG result =
            SCardTransmit(card, SendPci(protocol), command.data(),
                          static_cast<DWORD>(command.size()), nullptr, response.data(), &length);
        answer.U32(Code(result))
            .Bytes(response.data(), result == SCARD_S_SUCCESS ? static_cast<uint32_t>(length) : 0);
        break;
      }
      case Op::kStatus: {
        SCARDHANDLE card = request->U32();
        char name[MAX_READERNAME] = {};
        DWORD nameLength = sizeof name;
        DWORD state = 0, protocol = 0;
        uint8_t atr[MAX_ATR_SIZE];
        DWORD atrLength = sizeof atr;
        LONG result = SCardStatus(card, name, &nameLength, &state, &protocol, atr, &atrLength);
        answer.U32(Code(result))
            .Text(result == SCARD_S_SUCCESS ? name : "")
            .U32(static_cast<uint32_t>(state))
            .U32(static_cast<uint32_t>(protocol))
            .Bytes(atr, result == SCARD_S_SUCCESS ? static_cast<uint32_t>(atrLength) : 0);
        break;
      }
      default:
        answer.U32(Code(SCARD_E_INVALID_PARAMETER));
    }
    if (!SendFrame(send, answer)) break;
  }
  std::lock_guard lock(mutex_);
  connections_.erase(connection);
  close(connection);
}

}  // namespace varkel::bridge
