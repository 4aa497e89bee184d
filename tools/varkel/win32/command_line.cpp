#include "command_line.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/codepage.h"

namespace varkel::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // Out of memory: the narrow form is all there is.
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(ToAnsi(wide[i], CP_UTF8));
  LocalFree(wide);
  return arguments;
}

}  // namespace varkel::cli
