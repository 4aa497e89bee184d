// A page: the <object> elements and <script> blocks of a small HTML file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct PageObject {
  std::wstring id;
  std::wstring classId;  // the GUID of classid="clsid:...", in braces
  int line = 0;
};

struct PageScript {
  std::wstring text;
  int line = 0;  // of the script's first character, from 0
};

struct Page {
  std::vector<PageObject> objects;
  std::vector<PageScript> scripts;
};

// Why a file is not a page we can run.
struct PageError {
  int exitCode;  // 66: unreadable, 65: malformed
  std::string message;
};

// The page in file (UTF-8). Throws PageError.
Page ReadPage(const std::filesystem::path& file);
