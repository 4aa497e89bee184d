#include "output.h"

#include "platform/codepage.h"

void PrintLine(std::FILE* to, std::wstring_view text) {
  PrintLine(to, ToAnsi(text, CP_UTF8));
}

void PrintLine(std::FILE* to, std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), to);
  std::fputc('\n', to);
  std::fflush(to);
}
