#include "card/session_methods.h"

#include <charconv>
#include <optional>

#include "card/card_handle.h"
#include "card/reader_scan.h"
#include "device/device_calls.h"

namespace varkel::card {

std::u16string HandleText(uint32_t handle) {
  char digits[8];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), handle, 16).ptr;
  return std::u16string(digits, end);
}

std::u16string OpenDevice(LONG) {
  std::optional<std::string> reader;
  if (FindReaderWithKey(&reader) != kOk || !reader) return u"FALSE";
  if (device::ConnectDev(reader->c_str(), &g_hCard) != kOk) return u"FALSE";
  return HandleText(g_hCard);
}

std::u16string CloseDevice(LONG) {
  device::DisconnectDev(g_hCard);
  return u"";
}

std::u16string GetDevState(BSTR) {
  std::optional<std::string> reader;
  if (FindReaderWithKey(&reader) != kOk) return u"FALSE";
  return reader ? u"1" : u"0";
}

}  // namespace varkel::card
