#include "base/result_codes.h"

#include <ios>
#include <ostream>

namespace varkel {

std::ostream& operator<<(std::ostream& out, ResultCode code) {
  const auto flags = out.flags();
  out << "0x" << std::hex << std::uppercase << static_cast<uint32_t>(code);
  out.flags(flags);
  return out;
}

}  // namespace varkel
