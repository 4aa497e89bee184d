#include "page.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "platform/com.h"

namespace {

std::wstring FromUtf8(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (length == 0) throw PageError{65, "the page is not UTF-8 text"};
  std::wstring text(length, L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, text.data(), length);
  return text;
}

int LineAt(const std::wstring& text, std::ptrdiff_t offset) {
  return static_cast<int>(std::count(text.begin(), text.begin() + offset, L'\n'));
}

[[noreturn]] void Malformed(int line, const std::string& what) {
  throw PageError{65, "line " + std::to_string(line + 1) + ": " + what};
}

std::wstring Attribute(const std::wstring& attributes, const wchar_t* name) {
  const std::wregex pattern(std::wstring(L"\\b") + name + L"\\s*=\\s*\"([^\"]*)\"", std::regex::icase);
  std::wsmatch match;
  return std::regex_search(attributes, match, pattern) ? match.str(1) : std::wstring();
}

PageObject ReadObject(const std::wstring& attributes, int line) {
  PageObject object{Attribute(attributes, L"id"), L"", line};
  static const std::wregex identifier(L"[A-Za-z_$][A-Za-z0-9_$]*");
  if (!std::regex_match(object.id, identifier)) Malformed(line, "an <object> needs an id that names it in script");
  static const std::wregex classId(L"clsid:(\\{?)([0-9A-Fa-f-]{36})(\\}?)", std::regex::icase);
  std::wsmatch match;
  const std::wstring value = Attribute(attributes, L"classid");
  if (!std::regex_match(value, match, classId) || match.length(1) != match.length(3)) {
    Malformed(line, "an <object> needs classid=\"clsid:GUID\"");
  }
  object.classId = L"{" + match.str(2) + L"}";
  CLSID unused;
  if (FAILED(CLSIDFromString(object.classId.c_str(), &unused))) Malformed(line, "the classid is no GUID");
  return object;
}

}  // namespace

Page ReadPage(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw PageError{66, "cannot read " + file.string()};
  const std::wstring text = FromUtf8({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});

  Page page;
  std::set<std::wstring> ids;
  static const std::wregex object(L"<object\\b([^>]*)>", std::regex::icase);
  for (std::wsregex_iterator at(text.begin(), text.end(), object), end; at != end; ++at) {
    page.objects.push_back(ReadObject(at->str(1), LineAt(text, at->position())));
    if (!ids.insert(page.objects.back().id).second) Malformed(page.objects.back().line, "two <object>s share an id");
  }
  // A control would start without them: refused rather than lost.
  static const std::wregex param(L"<param\\b", std::regex::icase);
  if (std::wsmatch match; std::regex_search(text, match, param)) {
    Malformed(LineAt(text, match.position()), "the page host gives controls no <param>");
  }
  static const std::wregex script(L"<script\\b[^>]*>([\\s\\S]*?)</script\\s*>", std::regex::icase);
  for (std::wsregex_iterator at(text.begin(), text.end(), script), end; at != end; ++at) {
    page.scripts.push_back({at->str(1), LineAt(text, at->position(1))});
  }
  if (page.scripts.empty()) throw PageError{65, "the page has no <script>"};
  return page;
}
