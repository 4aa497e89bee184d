#include "token/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "token/unique_fd.h"

namespace varkel::token {

namespace {

// mkostemp's six characters.
constexpr size_t kTempSuffix = 6;

bool Fail(std::string* error, const std::string& what, const std::filesystem::path& path) {
  *error = what + " " + path.string() + ": " + std::strerror(errno);
  return false;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// The rename is only durable once the folder's entry is on disk too.
void SyncFolder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Valid()) ::fsync(fd.Get());
}

// A writer holds its temp file locked until the rename; one that nobody
// holds was left by a writer that died (kill -9, power loss) and still has a
// copy of the secrets in it.
void RemoveStaleTemps(const std::filesystem::path& folder, const std::string& prefix) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + kTempSuffix || name.substr(0, prefix.size()) != prefix) {
      continue;
    }
    const std::filesystem::path temp = folder / name;
    UniqueFd fd(::open(temp.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid() || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Still the same file under that name: not renamed away meanwhile.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.Get(), &held) == 0 && ::lstat(temp.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino && S_ISREG(named.st_mode)) {
      ::unlink(temp.c_str());
    }
  }
  ::closedir(listing);
}

// A temp file that is ours until it is renamed: created, locked, and still
// linked once the lock is held (a sweep may have taken it in between).
UniqueFd CreateLockedTemp(std::string* temp, const std::string& pattern) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    *temp = pattern;
    UniqueFd fd(::mkostemp(temp->data(), O_CLOEXEC));
    if (!fd.Valid()) return fd;
    struct stat info {};
    if (::flock(fd.Get(), LOCK_EX) == 0 && ::fstat(fd.Get(), &info) == 0 && info.st_nlink > 0) {
      return fd;
    }
  }
  errno = EAGAIN;
  return UniqueFd();
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* error) {
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::string prefix = "." + path.filename().string() + ".";
  RemoveStaleTemps(folder, prefix);
  std::string temp;
  UniqueFd fd = CreateLockedTemp(&temp, (folder / (prefix + "XXXXXX")).string());
  if (!fd.Valid()) return Fail(error, "cannot create a temp file beside", path);

  // The lock goes with the descriptor, so it is closed only after the rename.
  const bool ok = WriteAll(fd.Get(), bytes) && ::fsync(fd.Get()) == 0 &&
                  ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return Fail(error, "cannot write", path);
  }
  SyncFolder(folder);
  return true;
}

bool ReadSmallFile(const std::filesystem::path& path, size_t maxBytes, std::string* bytes,
                   std::string* error) {
  // Not blocking: a FIFO (or a device) in place of the file must not hang
  // the reader; its type is checked before anything is read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) {
    if (errno == ELOOP) {
      *error = path.string() + " is a symbolic link";
      return false;
    }
    return Fail(error, "cannot open", path);
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return Fail(error, "cannot read", path);
  if (!S_ISREG(info.st_mode)) {
    *error = path.string() + " is not a regular file";
    return false;
  }
  const auto tooLarge = [&] {
    *error = path.string() + " is larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  };
  if (static_cast<uintmax_t>(info.st_size) > maxBytes) return tooLarge();
  bytes->clear();
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail(error, "cannot read", path);
    }
    if (got == 0) return true;
    // The file may grow while it is read.
    if (bytes->size() + static_cast<size_t>(got) > maxBytes) return tooLarge();
    bytes->append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace varkel::token
