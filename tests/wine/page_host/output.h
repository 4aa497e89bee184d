// What the page host prints: UTF-8 lines with LF ends, at once.
#pragma once

#include <cstdio>
#include <string_view>

void PrintLine(std::FILE* to, std::wstring_view text);
void PrintLine(std::FILE* to, std::string_view utf8);
