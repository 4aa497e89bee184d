/*
 * Reads a message's text in two independent ways. The full parse first lists the escaped
 * surrogates that have no partner: with none, one strict parse gives the value; otherwise a first
 * parse only validates and a second, looser one builds the result. The id search instead drives an
 * event handler that ends the parse as soon as it reaches the top-level id, so it can answer for
 * text that the full parse refuses further on.
 */
#include "host/message_text.h"

#include <boost/json/basic_parser_impl.hpp>

#include <optional>
#include <string>
#include <vector>

#include "base/wiped.h"
#include "host/wipe.h"

namespace varkel::host {

namespace json = boost::json;

namespace {

constexpr size_t kEscapeSize = 6;  // \uXXXX

// Gives the UTF-16 unit of the escape starting at this index, or nothing when fewer than six
// characters are left or one of them does not fit.
std::optional<unsigned> EscapedUnit(std::string_view text, size_t at) {
  if (at + kEscapeSize > text.size() || text[at] != '\\' || text[at + 1] != 'u') return {};
  unsigned unit = 0;
  for (size_t i = at + 2; i < at + kEscapeSize; ++i) {
    const char c = text[i];
    unit <<= 4;
    if (c >= '0' && c <= '9') {
      unit |= c - '0';
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      // Setting bit 0x20 folds upper case to lower: 'D' (0x44) becomes 'd' (0x64), which gives 13.
      unit |= (c | 0x20) - 'a' + 10;
    } else {
      return {};
    }
  }
  return unit;
}

bool IsSurrogate(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDFFF;
}
bool IsHigh(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLow(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Where the text escapes a surrogate that has no partner.
std::vector<std::pair<size_t, unsigned>> LoneSurrogates(std::string_view text) {
  std::vector<std::pair<size_t, unsigned>> found;
  for (size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
    const auto unit = EscapedUnit(text, at);
    if (!unit) {
      // Both characters must go: in an escaped backslash followed by "ud800", the second backslash
      // would otherwise look like the start of a surrogate escape.
      at += 2;  // another escape, or a backslash that the parser refuses
      continue;
    }
    if (IsHigh(*unit)) {
      // Only a low unit directly after a high one makes a pair. After two highs in a row, the
      // first is recorded and the second is examined afresh, as it may have a partner of its own.
      if (const auto next = EscapedUnit(text, at + kEscapeSize); next && IsLow(*next)) {
        at += 2 * kEscapeSize;
        continue;
      }
    }
    if (IsSurrogate(*unit)) found.emplace_back(at, *unit);
    at += kEscapeSize;
  }
  return found;
}

// Parses text with each lone surrogate escape given as `replace` returns it.
template <class Replace>
json::value Parse(std::string_view text, const std::vector<std::pair<size_t, unsigned>>& lone,
                  const json::parse_options& options, Replace replace, json::error_code& ec) {
  // The parser's first scratch buffer, on this stack, is wiped like the rest.
  struct Scratch {
    unsigned char bytes[2048];
    // Declared before the parser, the buffer is destroyed after it, so the wipe comes when the
    // parser no longer uses it.
    ~Scratch() { SecureWipe(bytes, sizeof bytes); }
  } scratch;
  // The storage given here serves the parser's own temporary memory; the one given to reset below
  // holds the resulting value. Both have to be named for both to be wiped.
  json::stream_parser parser(WipingStorage(), options, scratch.bytes, sizeof scratch.bytes);
  parser.reset(WipingStorage());
  size_t from = 0;
  for (const auto& [at, unit] : lone) {
    // A write may end in the middle of a string, so the text before the escape, its replacement
    // and the text after it join into one string value.
    parser.write(text.data() + from, at - from, ec);
    if (ec) return nullptr;
    const std::string piece = replace(unit);
    parser.write(piece.data(), piece.size(), ec);
    if (ec) return nullptr;
    from = at + kEscapeSize;
  }
  parser.write(text.data() + from, text.size() - from, ec);
  if (!ec) parser.finish(ec);
  if (ec) return nullptr;
  return parser.release();
}

// Reads the top-level "id" and stops.
class IdReader {
 public:
  // The parser requires these limits of its handler; the largest size_t means no limit.
  static constexpr size_t max_object_size = size_t(-1);
  static constexpr size_t max_array_size = size_t(-1);
  static constexpr size_t max_key_size = size_t(-1);
  static constexpr size_t max_string_size = size_t(-1);

  json::value id;

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) { return Open(); }
  bool on_object_end(size_t, json::error_code&) { return Close(); }
  bool on_array_begin(json::error_code&) { return Open(); }
  bool on_array_end(size_t, json::error_code&) { return Close(); }
  bool on_key_part(std::string_view part, size_t, json::error_code&) {
    if (depth_ == 1) key_.append(part);
    return true;
  }
  bool on_key(std::string_view part, size_t, json::error_code&) {
    if (depth_ == 1) {
      key_.append(part);
      // Long keys arrive in parts, so the comparison waits for the last one. With duplicate ids
      // the first counts, since reaching its value ends the parse.
      atId_ = key_ == "id";
      key_.clear();
    }
    return true;
  }
  bool on_string_part(std::string_view part, size_t, json::error_code&) {
    if (atId_ && depth_ == 1) text_.append(part);
    return true;
  }
  bool on_string(std::string_view part, size_t, json::error_code&) {
    if (!(atId_ && depth_ == 1)) return true;
    text_.append(part);
    return Found(json::string(text_));
  }
  bool on_number_part(std::string_view, json::error_code&) { return true; }
  bool on_int64(int64_t n, std::string_view, json::error_code&) { return Scalar(n); }
  bool on_uint64(uint64_t n, std::string_view, json::error_code&) { return Scalar(n); }
  bool on_double(double n, std::string_view, json::error_code&) { return Scalar(n); }
  // A boolean or null id is reported as null, like a missing one, but still ends the search.
  bool on_bool(bool, json::error_code&) { return Scalar(nullptr); }
  bool on_null(json::error_code&) { return Scalar(nullptr); }
  bool on_comment_part(std::string_view, json::error_code&) { return true; }
  bool on_comment(std::string_view, json::error_code&) { return true; }

 private:
  bool Open() {
    // The id is no object or array; past the top level only its end matters.
    if (atId_ && depth_ == 1) return Found(nullptr);
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }
  bool Scalar(json::value value) {
    if (atId_ && depth_ == 1) return Found(std::move(value));
    atId_ = false;
    return true;
  }
  bool Found(json::value value) {
    id = std::move(value);
    return false;  // nothing more to read
  }

  // Containers now open; 1 means directly inside the outermost one, so an "id" in a nested object
  // is passed over.
  int depth_ = 0;
  bool atId_ = false;
  std::string key_;
  std::string text_;
};

}  // namespace

json::value ParseMessageText(std::string_view text, json::error_code& ec) {
  const json::parse_options strict;
  const auto lone = LoneSurrogates(text);
  if (lone.empty())
    return Parse(
        text, lone, strict, [](unsigned) { return std::string(); }, ec);
  // First the text as it would be with U+FFFD there, which checks the rest
  // is strict UTF-8 and JSON; then with the surrogates kept.
  Parse(
      text, lone, strict, [](unsigned) { return std::string("\\uFFFD"); }, ec);
  if (ec) return nullptr;
  json::parse_options surrogates;
  // The three bytes of a surrogate are not valid UTF-8 and a strict parser would refuse them.
  // Dropping the check is acceptable only because the pass above has already applied it to
  // everything else.
  surrogates.allow_invalid_utf8 = true;
  return Parse(
      text, lone, surrogates,
      [](unsigned unit) {
        return std::string{static_cast<char>(0xE0 | (unit >> 12)),
                           static_cast<char>(0x80 | ((unit >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (unit & 0x3F))};
      },
      ec);
}

json::value FindMessageId(std::string_view text) {
  json::basic_parser<IdReader> parser(json::parse_options{});
  json::error_code ec;
  // Passing true says more text may follow, so a cut is no error but a pause. An id counts only
  // once its end is seen: {"id":7, gives 7, while {"id":7 gives null. The error code is ignored
  // because an id found before a fault still stands.
  parser.write_some(true, text.data(), text.size(), ec);
  return std::move(parser.handler().id);
}

}  // namespace varkel::host
