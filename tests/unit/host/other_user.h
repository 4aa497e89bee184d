// A child process that runs as another user (nobody, 65534), for the checks
// that one user's host serves no one else. Only root can become another user.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace varkel::host {

constexpr uid_t kOtherUser = 65534;

inline bool CanRunAsOtherUser() {
  return geteuid() == 0;
}

// A child that runs `body` as kOtherUser. What the child writes to its
// descriptor is read until it closes it; the child is waited for when this
// goes. Nothing is read when the child could not change user.
class OtherUserChild {
 public:
  explicit OtherUserChild(const std::function<void(int out)>& body) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(out[0]);
      if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) {
        _exit(1);
      }
      body(out[1]);
      _exit(0);
    }
    close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) output_.append(buffer, n);
    close(out[0]);
  }
  ~OtherUserChild() {
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
  }
  OtherUserChild(const OtherUserChild&) = delete;
  OtherUserChild& operator=(const OtherUserChild&) = delete;
  const std::string& Output() const { return output_; }

 private:
  pid_t pid_ = -1;
  std::string output_;
};

}  // namespace varkel::host
