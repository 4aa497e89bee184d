#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/server/settings.h"

namespace varkel::host {

namespace {

constexpr const char* kSystemSettingsPath = "/etc/varkel/host.json";

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Whose a settings file or its folder may be: root's or this user's, and
// writable by its owner alone, as the simulated key's state folder must be.
std::string UnsafeOwnership(const struct stat& info) {
  if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
    return "belongs to another user (uid " + std::to_string(info.st_uid) + ")";
  }
  if (info.st_mode & (S_IWGRP | S_IWOTH)) return "may be written by other users";
  return {};
}

}  // namespace

std::filesystem::path DefaultSettingsPath() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    return {};
  }
  return base / "varkel" / "host.json";
}

std::vector<std::filesystem::path> SettingsPaths() {
  std::vector<std::filesystem::path> paths{kSystemSettingsPath};
  if (auto user = DefaultSettingsPath(); !user.empty()) paths.push_back(std::move(user));
  return paths;
}

// A link is followed (dotfile managers link ~/.config), and what it leads
// to is judged: the file and the folder that really holds it.
SettingsFileRead ReadSettingsFile(const std::filesystem::path& path, std::string* text,
                                  std::string* error) {
  const std::string name = path.string();
  // Not blocking: a FIFO in its place must not hang the start.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) {
    if (errno == ENOENT) return SettingsFileRead::kMissing;
    *error = name + ": cannot be read: " + std::strerror(errno);
    return SettingsFileRead::kRefused;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    *error = name + ": cannot be read: " + std::strerror(errno);
    return SettingsFileRead::kRefused;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = name + ": not a regular file (a device, FIFO or folder is no settings file)";
    return SettingsFileRead::kRefused;
  }
  if (auto why = UnsafeOwnership(info); !why.empty()) {
    *error = name + ": refused, the file " + why;
    return SettingsFileRead::kRefused;
  }
  std::error_code ec;
  const auto folder = std::filesystem::canonical(path, ec).parent_path();
  struct stat folderInfo {};
  if (ec || ::stat(folder.c_str(), &folderInfo) != 0) {
    *error = name + ": its folder cannot be checked";
    return SettingsFileRead::kRefused;
  }
  if (auto why = UnsafeOwnership(folderInfo); !why.empty()) {
    *error = name + ": refused, its folder " + folder.string() + " " + why;
    return SettingsFileRead::kRefused;
  }
  // One byte past the bound tells a file that is too large.
  text->assign(kMaxSettingsFileBytes + 1, '\0');
  size_t got = 0;
  while (got < text->size()) {
    const ssize_t n = ::read(file.get(), text->data() + got, text->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = name + ": cannot be read: " + std::strerror(errno);
      return SettingsFileRead::kRefused;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > kMaxSettingsFileBytes) {
    *error = name + ": larger than " + std::to_string(kMaxSettingsFileBytes / 1024) +
             " KiB, which no settings file is";
    return SettingsFileRead::kRefused;
  }
  text->resize(got);
  return SettingsFileRead::kRead;
}

// Only the files here.
std::optional<std::vector<SettingsPlace>> AdministratorSettings(std::string*) {
  return std::vector<SettingsPlace>{};
}

}  // namespace varkel::host
