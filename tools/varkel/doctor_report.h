// What varkel doctor found, one line a check: ok, note (worth knowing, no
// reason a page cannot log in) or FAIL with its fix.
#pragma once

#include <cstdio>
#include <iostream>
#include <string>

namespace varkel::cli {

class Report {
 public:
  void Ok(const std::string& what, const std::string& text) { Line("ok", what, text); }
  void Note(const std::string& what, const std::string& text) { Line("note", what, text); }
  void Fail(const std::string& what, const std::string& text, const std::string& fix) {
    failed_ = true;
    Line("FAIL", what, text);
    std::cout << "      fix: " << fix << "\n";
  }
  bool failed() const { return failed_; }

 private:
  static void Line(const char* mark, const std::string& what, const std::string& text) {
    std::cout << std::flush;
    std::printf("%-5s %-15s %s\n", mark, what.c_str(), text.c_str());
    std::fflush(stdout);
  }
  bool failed_ = false;
};

// How a user restarts the host so that it reads its settings again.
inline constexpr const char* kRestartHost =
    "restart varkel-host, which reads its settings when it starts: systemctl --user restart "
    "varkel-host (or stop and start it by hand)";

}  // namespace varkel::cli
