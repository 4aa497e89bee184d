/*
 * Sends fixed APDUs to a card through pcsc-lite, with no control in between. The constructor opens
 * a shared connection that the methods reuse, each selecting a file before reading from it.
 * Answers are discarded, as only the exchange matters here.
 */
#include <winscard.h>

#include <stdexcept>
#include <vector>

#include "module_side.h"

namespace varkel::bench {

struct DirectSession::Parts {
  SCARDCONTEXT context = 0;
  SCARDHANDLE card = 0;
  DWORD protocol = 0;

  void Transmit(const std::vector<uint8_t>& command, DWORD capacity) {
    uint8_t answer[514];
    // The extra 2 bytes hold the status word that ends each answer. The largest capacity used,
    // 512, gives 514 and fills the array exactly; a larger one needs a larger array.
    DWORD length = capacity + 2;
    // The header must match the protocol that SCardConnect settled on, which is known only once
    // the card is connected.
    const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T1 ? SCARD_PCI_T1 : SCARD_PCI_T0;
    if (SCardTransmit(card, pci, command.data(), static_cast<DWORD>(command.size()), nullptr,
                      answer, &length) != SCARD_S_SUCCESS ||
        length < 2) {
      throw std::runtime_error("SCardTransmit failed");
    }
  }
  void Atr() {
    uint8_t atr[MAX_ATR_SIZE];
    DWORD length = sizeof atr;
    DWORD readerLength = 0;
    DWORD state = 0;
    DWORD active = 0;
    SCardStatus(card, nullptr, &readerLength, &state, &active, atr, &length);
  }
  // A read as the control makes it: transfer-size query, ATR, READ BINARY.
  void Read(uint8_t offset, uint8_t length) {
    Transmit({0x80, 0xCA, 0x00, 0x0B, 0x02}, 128);
    Atr();
    Transmit({0x00, 0xB0, 0x00, offset, length}, 244);
  }
};

DirectSession::DirectSession(const std::string& reader) : parts_(std::make_unique<Parts>()) {
  SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &parts_->context);
  if (SCardConnect(parts_->context, reader.c_str(), SCARD_SHARE_SHARED,
                   SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &parts_->card,
                   &parts_->protocol) != SCARD_S_SUCCESS) {
    throw std::runtime_error("SCardConnect failed");
  }
}

DirectSession::~DirectSession() {
  SCardDisconnect(parts_->card, SCARD_LEAVE_CARD);
  SCardReleaseContext(parts_->context);
}

void DirectSession::ReadFileEx() {
  parts_->Transmit({0x00, 0xA4, 0x02, 0x00, 0x02, 0x00, 0x01}, 512);
  parts_->Read(0, 16);
}

void DirectSession::GetUserName() {
  parts_->Transmit({0x00, 0xA4, 0x02, 0x00, 0x02, 0xFF, 0x02}, 512);
  parts_->Read(0, 2);
  parts_->Read(2, 5);
}

}  // namespace varkel::bench
