#include "card/file_methods.h"

#include <array>
#include <cstring>

#include "base/hex.h"
#include "base/wiped.h"
#include "card/card_handle.h"
#include "card/key_file.h"
#include "card/read_binary.h"
#include "card/select_file.h"
#include "card/user_name.h"
#include "platform/codepage.h"

namespace varkel::card {

OleString GetUserName(LONG) {
  std::array<char, kUserNameBufferSize> name{};
  if (ReadUserName(g_hCard, name.data()) != ResultCode::kOk) return OLESTR("FALSE");
  return FromAnsi(std::string_view(name.data(), std::strlen(name.data())), CP_THREAD_ACP);
}

OleString ReadFileEx() {
  if (SelectFileChecked(g_hCard, kKeyFile) != ResultCode::kOk) return OLESTR("FALSE");
  // The bytes are the cipher's key.
  SecureBytes<kKeyFileReadLength> bytes;
  Wiped<std::array<char, 2 * kKeyFileReadLength + 1>> text;
  uint32_t count = 0;
  ResultCode code = ReadBinaryChecked(g_hCard, 0, bytes->data(), kKeyFileReadLength, &count);
  if (code == ResultCode::kOk) code = BytesToHex(bytes->data(), kKeyFileReadLength, text->data());
  return code == ResultCode::kOk ? OleString(text->begin(), text->end() - 1) : OLESTR("FALSE");
}

}  // namespace varkel::card
