// A byte stream in memory with a descriptor, as a page's standard input or
// output: the whole input is there at once, and its end is where it ends.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace varkel::host::test {

class MemoryStream {
 public:
  explicit MemoryStream(std::string_view bytes = {}) : fd_(::memfd_create("page", MFD_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
      EXPECT_GT(n, 0);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::lseek(fd_, 0, SEEK_SET);
  }
  ~MemoryStream() { ::close(fd_); }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  int Fd() const { return fd_; }
  // Everything written to it.
  std::string Written() const {
    std::string bytes;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
      at += n;
    }
    return bytes;
  }

 private:
  int fd_;
};

}  // namespace varkel::host::test
