// The program's arguments as UTF-8, the form every subcommand reads.
#pragma once

#include <string>
#include <vector>

namespace varkel::cli {

// argv as given on Linux; on Windows the wide command line, since the narrow
// argv there is in the ANSI code page, with '?' for what the page lacks.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace varkel::cli
