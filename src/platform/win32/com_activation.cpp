#include "platform/com_activation.h"

#include "platform/codepage.h"

const char* LastActivationError() {
  return "";
}

namespace varkel {

std::string GuidText(REFGUID guid) {
  OLECHAR text[39];
  StringFromGUID2(guid, text, 39);
  return ToAnsi(text, CP_UTF8);
}

}  // namespace varkel
