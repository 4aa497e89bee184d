#include "host/wipe.h"

#include <openssl/crypto.h>

namespace varkel::host {

void Wipe(std::string& text) {
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

void Wipe(boost::json::value& value) {
  if (auto* text = value.if_string()) {
    OPENSSL_cleanse(text->data(), text->size());
  } else if (auto* values = value.if_array()) {
    Wipe(*values);
  } else if (auto* object = value.if_object()) {
    for (auto& entry : *object) Wipe(entry.value());
  }
}

void Wipe(boost::json::array& values) {
  for (auto& item : values) Wipe(item);
}

void Wipe(VARIANT& value) {
  if (value.vt == VT_BSTR && value.bstrVal) {
    OPENSSL_cleanse(value.bstrVal, SysStringLen(value.bstrVal) * sizeof(OLECHAR));
  }
}

}  // namespace varkel::host
