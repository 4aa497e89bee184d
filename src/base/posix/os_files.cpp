#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/os_files.h"

namespace varkel::os {

namespace {

// mkostemp's six characters.
constexpr char kTempSuffix[] = "XXXXXX";

int Fd(const File& file) {
  return static_cast<int>(file.Native());
}

// The count of holders a lock file has had, or 0 when it holds none.
uint64_t Holders(const File& file) {
  uint64_t count = 0;
  return ::pread(Fd(file), &count, sizeof count, 0) == sizeof count ? count : 0;
}

}  // namespace

void File::Close() {
  if (Valid()) ::close(Fd(*this));
  native_ = kNone;
}

std::string LastError() {
  return std::strerror(errno);
}

File OpenToRead(const std::filesystem::path& path, uint64_t* size, std::string* error) {
  // Not blocking: a FIFO (or a device) in place of the file must not hang
  // the reader; its type is checked before anything is read.
  File file = File(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!file.Valid()) {
    *error = errno == ELOOP ? path.string() + " is a symbolic link"
                            : "cannot open " + path.string() + ": " + LastError();
    return file;
  }
  struct stat info {};
  if (::fstat(Fd(file), &info) != 0) {
    *error = "cannot read " + path.string() + ": " + LastError();
    return File();
  }
  if (!S_ISREG(info.st_mode)) {
    *error = path.string() + " is not a regular file";
    return File();
  }
  *size = static_cast<uint64_t>(info.st_size);
  return file;
}

int64_t Read(const File& file, char* buffer, size_t size) {
  for (;;) {
    const ssize_t got = ::read(Fd(file), buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool WriteAll(const File& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(Fd(file), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool Flush(const File& file) {
  return ::fsync(Fd(file)) == 0;
}

// A writer holds its temp file locked until the rename; one that nobody
// holds was left by a writer that died (kill -9, power loss). Created,
// locked, and still linked once the lock is held (a sweep may have taken it
// in between).
File CreateTemp(const std::filesystem::path& folder, const std::string& prefix,
                std::filesystem::path* temp) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = (folder / (prefix + kTempSuffix)).string();
    File file = File(::mkostemp(name.data(), O_CLOEXEC));
    if (!file.Valid()) return file;
    *temp = name;
    struct stat info {};
    if (::flock(Fd(file), LOCK_EX) == 0 && ::fstat(Fd(file), &info) == 0 && info.st_nlink > 0) {
      return file;
    }
  }
  errno = EAGAIN;
  return File();
}

bool ShareLike(const File& temp, const std::filesystem::path& target) {
  struct stat old {};
  const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  return ::fchmod(Fd(temp), mode) == 0;
}

void RemoveAbandoned(const std::filesystem::path& temp) {
  const File file = File(::open(temp.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!file.Valid() || ::flock(Fd(file), LOCK_EX | LOCK_NB) != 0) return;
  // Still the same file under that name: not renamed away meanwhile.
  struct stat held {};
  struct stat named {};
  if (::fstat(Fd(file), &held) == 0 && ::lstat(temp.c_str(), &named) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino && S_ISREG(named.st_mode)) {
    ::unlink(temp.c_str());
  }
}

bool Replace(const std::filesystem::path& temp, const std::filesystem::path& target) {
  return ::rename(temp.c_str(), target.c_str()) == 0;
}

// The rename is only durable once the folder's entry is on disk too.
void FlushFolder(const std::filesystem::path& folder) {
  const File file = File(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (file.Valid()) ::fsync(Fd(file));
}

std::optional<FileStamp> StampOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                   static_cast<uint64_t>(info.st_size),
                   static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000u +
                       static_cast<uint64_t>(info.st_mtim.tv_nsec)};
}

bool IsPlainFileName(std::string_view) {
  return true;  // anything but '/', which the shared rule refuses
}

std::filesystem::path UserRuntimeFolder(const std::string& name) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return std::filesystem::path(runtime) / name;
  }
  return "/tmp/" + name + "-" + std::to_string(::geteuid());
}

std::optional<std::filesystem::path> PathFromEnvironment(const char* name) {
  if (const char* folder = std::getenv(name); folder && *folder) return folder;
  return std::nullopt;
}

bool MakePrivateFolder(const std::filesystem::path& folder, std::string* error) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot create " + folder.string() + ": " + LastError();
    return false;
  }
  return true;
}

bool OursAlone(const std::filesystem::path& folder, std::string* error) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    *error = "cannot use the state folder " + folder.string() + ": " + LastError();
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *error = "the state folder " + folder.string() + " is not a folder";
    return false;
  }
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *error = "the state folder " + folder.string() +
             " must belong to this user and be writable by nobody else";
    return false;
  }
  return true;
}

File LockExclusively(const std::filesystem::path& path, std::string* error,
                     std::optional<std::chrono::milliseconds> patience) {
  File file = File(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  const auto fail = [&] {
    *error = "cannot lock " + path.string() + ": " + LastError();
    return File();
  };
  if (!file.Valid()) return fail();
  if (!patience) {
    while (::flock(Fd(file), LOCK_EX) != 0) {
      if (errno != EINTR) return fail();
    }
  } else {
    uint64_t holder = Holders(file);
    auto deadline = std::chrono::steady_clock::now() + *patience;
    while (::flock(Fd(file), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return fail();
      const auto now = std::chrono::steady_clock::now();
      if (const uint64_t next = Holders(file); next != holder) {
        holder = next;
        deadline = now + *patience;
      } else if (now >= deadline) {
        *error = path.string() + " is locked by another process";
        return File();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Only a hint for waiters: a lock file we cannot write still locks.
  // (A (void) cast does not quiet glibc's warn_unused_result.)
  const uint64_t next = Holders(file) + 1;
  [[maybe_unused]] const ssize_t written = ::pwrite(Fd(file), &next, sizeof next, 0);
  return file;
}

}  // namespace varkel::os
