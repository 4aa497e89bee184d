#include "command_line.h"

namespace varkel::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return {argv, argv + argc};
}

}  // namespace varkel::cli
