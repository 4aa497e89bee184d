#include "token/token_image.h"

#include <boost/json.hpp>
#include <initializer_list>

#include "base/atomic_file.h"
#include "base/hex.h"

namespace varkel::token {

namespace json = boost::json;

namespace {

bool Fail(std::string* error, std::string_view field, std::string_view problem) {
  *error = "field \"" + std::string(field) + "\": " + std::string(problem);
  return false;
}

bool OnlyKnownKeys(const json::object& object, std::string_view where,
                   std::initializer_list<std::string_view> known, std::string* error) {
  for (const auto& entry : object) {
    bool found = false;
    for (const auto name : known) found = found || entry.key() == name;
    if (!found) {
      return Fail(error, std::string(where) + std::string(entry.key()), "unknown field");
    }
  }
  return true;
}

bool ReadHex(const json::value& value, std::string_view field, size_t minBytes, size_t maxBytes,
             std::vector<uint8_t>* out, std::string* error) {
  if (!value.is_string()) return Fail(error, field, "must be a hex string");
  auto bytes = ParseHex(value.get_string());
  if (!bytes) return Fail(error, field, "is not hex (pairs of 0-9, A-F)");
  if (bytes->size() < minBytes || bytes->size() > maxBytes) {
    return Fail(error, field,
                "must hold " + std::to_string(minBytes) + " to " + std::to_string(maxBytes) +
                    " bytes, not " + std::to_string(bytes->size()));
  }
  *out = std::move(*bytes);
  return true;
}

bool ReadInteger(const json::value& value, std::string_view field, int64_t low, int64_t high,
                 int64_t* out, std::string* error) {
  const std::string range =
      "must be an integer from " + std::to_string(low) + " to " + std::to_string(high);
  // A uint64 value lies above every range we accept; a double is no integer.
  if (!value.is_int64() || value.get_int64() < low || value.get_int64() > high) {
    return Fail(error, field, range);
  }
  *out = value.get_int64();
  return true;
}

const json::value* Required(const json::object& object, std::string_view key,
                            std::string_view field, std::string* error) {
  const json::value* value = object.if_contains(key);
  if (!value) Fail(error, field, "is missing");
  return value;
}

// An identifier of exactly `digits` hex digits.
std::optional<uint32_t> ParseIdentifier(std::string_view key, size_t digits) {
  if (key.size() != digits) return std::nullopt;
  const auto bytes = ParseHex(key);
  if (!bytes) return std::nullopt;
  uint32_t id = 0;
  for (const uint8_t byte : *bytes) id = id << 8 | byte;
  return id;
}

bool ReadFiles(const json::value& value, TokenImage* image, std::string* error) {
  if (!value.is_object()) return Fail(error, "files", "must be an object");
  for (const auto& entry : value.get_object()) {
    const std::string field = "files." + std::string(entry.key());
    const auto id = ParseIdentifier(entry.key(), 4);
    if (!id) return Fail(error, field, "a file identifier is 4 hex digits");
    std::vector<uint8_t> content;
    if (!ReadHex(entry.value(), field, 0, kMaxFileBytes, &content, error)) return false;
    if (!image->files.emplace(static_cast<uint16_t>(*id), std::move(content)).second) {
      return Fail(error, field, "names a file twice");
    }
  }
  return true;
}

bool ReadPin(const json::value& value, const std::string& field, PinState* pin,
             std::string* error) {
  if (!value.is_object()) return Fail(error, field, "must be an object");
  const json::object& object = value.get_object();
  if (!OnlyKnownKeys(object, field + ".", {"code", "tries", "maxTries"}, error)) return false;
  const json::value* code = Required(object, "code", field + ".code", error);
  const json::value* tries = Required(object, "tries", field + ".tries", error);
  const json::value* maxTries = Required(object, "maxTries", field + ".maxTries", error);
  if (!code || !tries || !maxTries) return false;
  if (!ReadHex(*code, field + ".code", 1, kMaxPinCodeBytes, &pin->code, error)) return false;
  int64_t left = 0;
  int64_t most = 0;
  if (!ReadInteger(*maxTries, field + ".maxTries", 1, kMaxTries, &most, error)) return false;
  if (!ReadInteger(*tries, field + ".tries", 0, most, &left, error)) return false;
  pin->tries = static_cast<int>(left);
  pin->maxTries = static_cast<int>(most);
  return true;
}

bool ReadPins(const json::value& value, TokenImage* image, std::string* error) {
  if (!value.is_object()) return Fail(error, "pins", "must be an object");
  for (const auto& entry : value.get_object()) {
    const std::string field = "pins." + std::string(entry.key());
    const auto reference = ParseIdentifier(entry.key(), 2);
    if (!reference) return Fail(error, field, "a PIN reference is 2 hex digits");
    PinState pin;
    if (!ReadPin(entry.value(), field, &pin, error)) return false;
    if (!image->pins.emplace(static_cast<uint8_t>(*reference), std::move(pin)).second) {
      return Fail(error, field, "names a PIN twice");
    }
  }
  return true;
}

std::string FileKey(uint16_t id) {
  const uint8_t bytes[] = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
  return ToHex(bytes);
}

}  // namespace

std::optional<TokenImage> ParseTokenImage(std::string_view text, std::string* error) {
  if (text.size() > kMaxImageBytes) {
    *error = "the image is larger than " + std::to_string(kMaxImageBytes) + " bytes";
    return std::nullopt;
  }
  boost::system::error_code parseError;
  const json::value document = json::parse(json::string_view(text.data(), text.size()), parseError);
  if (parseError) {
    *error = "the image is not valid JSON: " + parseError.message();
    return std::nullopt;
  }
  if (!document.is_object()) {
    *error = "the image must be a JSON object";
    return std::nullopt;
  }
  const json::object& root = document.get_object();
  if (!OnlyKnownKeys(root, "", {"atr", "transferSize", "getResponse", "files", "pins"}, error)) {
    return std::nullopt;
  }

  TokenImage image;
  const json::value* atr = Required(root, "atr", "atr", error);
  if (!atr || !ReadHex(*atr, "atr", 1, kMaxAtrBytes, &image.atr, error)) return std::nullopt;

  if (const json::value* size = root.if_contains("transferSize"); size && !size->is_null()) {
    int64_t value = 0;
    if (!ReadInteger(*size, "transferSize", 0, 0xFFFF, &value, error)) return std::nullopt;
    image.transferSize = static_cast<uint16_t>(value);
  }
  if (const json::value* mode = root.if_contains("getResponse")) {
    if (!mode->is_bool()) {
      Fail(error, "getResponse", "must be true or false");
      return std::nullopt;
    }
    image.getResponse = mode->get_bool();
  }

  const json::value* files = Required(root, "files", "files", error);
  if (!files || !ReadFiles(*files, &image, error)) return std::nullopt;
  const json::value* pins = Required(root, "pins", "pins", error);
  if (!pins || !ReadPins(*pins, &image, error)) return std::nullopt;
  return image;
}

std::string SerializeTokenImage(const TokenImage& image) {
  // One field a line, so an image stays easy to read and to diff.
  std::string text = "{\n";
  text += "  \"atr\": \"" + ToHex(image.atr) + "\",\n";
  text += "  \"transferSize\": " +
          (image.transferSize ? std::to_string(*image.transferSize) : std::string("null")) + ",\n";
  text += std::string("  \"getResponse\": ") + (image.getResponse ? "true" : "false") + ",\n";
  text += "  \"files\": {";
  const char* separator = "\n";
  for (const auto& [id, content] : image.files) {
    text += separator;
    text += "    \"" + FileKey(id) + "\": \"" + ToHex(content) + "\"";
    separator = ",\n";
  }
  text += image.files.empty() ? "},\n" : "\n  },\n";
  text += "  \"pins\": {";
  separator = "\n";
  for (const auto& [reference, pin] : image.pins) {
    const uint8_t key[] = {reference};
    text += separator;
    text += "    \"" + ToHex(key) + "\": {\"code\": \"" + ToHex(pin.code) +
            "\", \"tries\": " + std::to_string(pin.tries) +
            ", \"maxTries\": " + std::to_string(pin.maxTries) + "}";
    separator = ",\n";
  }
  text += image.pins.empty() ? "}\n" : "\n  }\n";
  text += "}\n";
  return text;
}

std::optional<TokenImage> LoadTokenImage(const std::filesystem::path& path, std::string* error) {
  std::string text;
  if (!ReadSmallFile(path, kMaxImageBytes, &text, error)) return std::nullopt;
  std::string problem;
  auto image = ParseTokenImage(text, &problem);
  if (!image) *error = path.string() + ": " + problem;
  return image;
}

bool SaveTokenImage(const std::filesystem::path& path, const TokenImage& image,
                    std::string* error) {
  const std::string text = SerializeTokenImage(image);
  // Written, it could not be loaded again: the token would be lost.
  if (text.size() > kMaxImageBytes) {
    *error = path.string() + ": the image would be larger than " + std::to_string(kMaxImageBytes) +
             " bytes";
    return false;
  }
  return WriteFileAtomically(path, text, error);
}

}  // namespace varkel::token
