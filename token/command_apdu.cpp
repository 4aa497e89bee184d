/*
 * Tells the short APDU forms apart by total length and refuses any other.
 */
#include "token/command_apdu.h"

namespace varkel::token {

std::optional<CommandApdu> ParseCommandApdu(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  CommandApdu apdu;
  apdu.cla = bytes[0];
  apdu.ins = bytes[1];
  apdu.p1 = bytes[2];
  apdu.p2 = bytes[3];
  if (bytes.size() == 4) return apdu;
  const auto toNe = [](uint8_t le) { return le == 0 ? 256u : le; };
  if (bytes.size() == 5) {
    apdu.hasLe = true;
    apdu.ne = toNe(bytes[4]);
    return apdu;
  }
  const size_t lc = bytes[4];
  if (lc == 0) return std::nullopt;  // an extended length: not spoken here
  if (bytes.size() != 5 + lc && bytes.size() != 6 + lc) return std::nullopt;
  // A view into bytes, which must outlive the result. In 00A4020002FF02 lc is 2 and the size is 5
  // + 2, so there is no Le.
  apdu.data = bytes.subspan(5, lc);
  if (bytes.size() == 6 + lc) {
    apdu.hasLe = true;
    apdu.ne = toNe(bytes.back());
  }
  return apdu;
}

}  // namespace varkel::token
