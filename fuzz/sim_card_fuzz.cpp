// Commands as a reader hands them to the simulated card, a session of them
// on an image the first byte picks. The parser must read back exactly the
// bytes it was given; every answer ends in a status word and carries no more
// data than the command asked for; what the card saves it can load again.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "scratch_token.h"
#include "token/command_apdu.h"

namespace {

using varkel::token::CommandApdu;

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

std::vector<uint8_t> Encode(const CommandApdu& apdu) {
  std::vector<uint8_t> bytes = {apdu.cla, apdu.ins, apdu.p1, apdu.p2};
  if (!apdu.data.empty()) {
    bytes.push_back(static_cast<uint8_t>(apdu.data.size()));
    bytes.insert(bytes.end(), apdu.data.begin(), apdu.data.end());
  }
  if (apdu.hasLe) bytes.push_back(static_cast<uint8_t>(apdu.ne));  // 256 is 00
  return bytes;
}

void CheckParser(std::span<const uint8_t> command) {
  const auto apdu = varkel::token::ParseCommandApdu(command);
  if (!apdu) return;
  Check(apdu->data.size() <= 255);
  Check(apdu->hasLe ? apdu->ne >= 1 && apdu->ne <= 256 : apdu->ne == 0);
  const std::vector<uint8_t> again = Encode(*apdu);
  Check(std::equal(again.begin(), again.end(), command.begin(), command.end()));
}

}  // namespace

// Memory is not made short here (failing_allocations.h): the card saves its
// image after each change, and libstdc++ ends the process when memory runs
// out while it lists the image's folder for stale temp files.
// First byte: the image's flags. Then commands, each a length byte and that
// many bytes; a length of FF resets the card instead.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  varkel::token::SimCard& card = varkel::fuzz::FreshScratchCard(data[0]);
  std::span<const uint8_t> rest(data + 1, size - 1);
  while (!rest.empty()) {
    const uint8_t length = rest[0];
    rest = rest.subspan(1);
    if (length == 0xFF) {
      card.Reset();
      continue;
    }
    const auto command = rest.first(std::min<size_t>(length, rest.size()));
    rest = rest.subspan(command.size());
    CheckParser(command);
    const std::vector<uint8_t> answer = card.Transmit(command);
    Check(answer.size() >= 2);
    const auto apdu = varkel::token::ParseCommandApdu(command);
    Check(answer.size() - 2 <= (apdu ? apdu->ne : 0));
  }
  Check(varkel::fuzz::ScratchImageLoads());
  return 0;
}
