#include "card/session_methods.h"

#include <charconv>
#include <optional>

#include "card/card_handle.h"
#include "card/reader_scan.h"
#include "device/device_calls.h"

namespace varkel::card {

OleString HandleText(uint32_t handle) {
  // Eight digits hold any 32-bit value; to_chars writes no NUL, so the text ends at the pointer it
  // returns.
  char digits[8];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), handle, 16).ptr;
  return OleString(digits, end);
}

OleString OpenDevice(LONG, SessionOwner owner) {
  RoomForSession();
  std::optional<std::string> reader;
  if (FindReaderWithKey(&reader) != ResultCode::kOk || !reader) return OLESTR("FALSE");
  if (device::ConnectDev(reader->c_str(), &g_hCard) != ResultCode::kOk) return OLESTR("FALSE");
  SessionOpened(owner, g_hCard);
  return HandleText(g_hCard);
}

OleString CloseDevice(LONG) {
  device::DisconnectDev(g_hCard);
  SessionClosed(g_hCard);
  return OLESTR("");
}

OleString GetDevState(BSTR) {
  std::optional<std::string> reader;
  if (FindReaderWithKey(&reader) != ResultCode::kOk) return OLESTR("FALSE");
  return reader ? OLESTR("1") : OLESTR("0");
}

}  // namespace varkel::card
