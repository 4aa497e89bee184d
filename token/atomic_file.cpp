#include "token/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "token/unique_fd.h"

namespace varkel::token {

namespace {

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

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* error) {
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.Valid()) return Fail(error, "cannot create a temp file beside", path);

  bool ok = WriteAll(fd.Get(), bytes) && ::fsync(fd.Get()) == 0;
  if (ok) ok = ::close(fd.Release()) == 0;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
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
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return Fail(error, "cannot open", path);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return Fail(error, "cannot read", path);
  if (!S_ISREG(info.st_mode)) {
    *error = path.string() + " is not a regular file";
    return false;
  }
  bytes->clear();
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail(error, "cannot read", path);
    }
    if (got == 0) return true;
    if (bytes->size() + static_cast<size_t>(got) > maxBytes) {
      *error = path.string() + " is larger than " + std::to_string(maxBytes) + " bytes";
      return false;
    }
    bytes->append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace varkel::token
