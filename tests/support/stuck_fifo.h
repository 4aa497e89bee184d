// A FIFO for tests of readers that must not block on one. Should a reader
// block all the same, the FIFO is opened for writing after `patience`, which
// ends its wait, and Unblocked() tells the test so.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace varkel::test {

class StuckFifo {
 public:
  explicit StuckFifo(std::filesystem::path path,
                     std::chrono::milliseconds patience = std::chrono::seconds(20))
      : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    guard_ = std::thread([this, patience] {
      std::unique_lock lock(mutex_);
      if (done_.wait_for(lock, patience, [this] { return finished_; })) return;
      // A blocked open for reading returns once a writer comes; closing it
      // at once gives that reader end of file.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        unblocked_ = true;
        ::close(fd);
      }
    });
  }
  ~StuckFifo() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    guard_.join();
  }
  StuckFifo(const StuckFifo&) = delete;
  StuckFifo& operator=(const StuckFifo&) = delete;

  bool Made() const { return made_; }
  bool Unblocked() const { return unblocked_; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool made_ = false;
  std::atomic<bool> unblocked_{false};
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread guard_;
};

}  // namespace varkel::test
