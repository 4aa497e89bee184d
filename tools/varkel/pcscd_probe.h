// Whether pcscd answers, and when it does not, what of it is missing. Apart
// from the rest of varkel doctor: PC/SC's Windows types clash with ours.
#pragma once

#include <string>

namespace varkel::cli {

struct PcscdState {
  bool reachable = false;
  std::string text;  // what is wrong, when not reachable
  std::string fix;
};

PcscdState ProbePcscd();

}  // namespace varkel::cli
