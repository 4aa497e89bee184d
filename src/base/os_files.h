// What our small state files (the simulated key's, the registry's) ask of
// the operating system: a descriptor and POSIX calls in posix/, a handle and
// Win32 calls in win32/ (CMake builds one). Everything above it is shared.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace varkel::os {

// An open file that closes itself, and with it any lock it holds.
class File {
 public:
  File() = default;
  explicit File(intptr_t native) : native_(native) {}
  ~File() { Close(); }
  File(File&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      Close();
      native_ = std::exchange(other.native_, kNone);
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool Valid() const { return native_ != kNone; }
  // The descriptor (POSIX) or HANDLE (Win32).
  intptr_t Native() const { return native_; }
  void Close();

 private:
  // -1 is no descriptor, and INVALID_HANDLE_VALUE.
  static constexpr intptr_t kNone = -1;
  intptr_t native_ = kNone;
};

// The last failed call's fault, as text.
std::string LastError();

// A regular file opened to read without blocking on it, its size in *size;
// a link, FIFO, device or folder is refused with *error saying which.
File OpenToRead(const std::filesystem::path& path, uint64_t* size, std::string* error);
// Bytes read; 0 at the end, -1 on a fault.
int64_t Read(const File& file, char* buffer, size_t size);
bool WriteAll(const File& file, std::string_view bytes);
bool Flush(const File& file);

// A new temp file folder/prefix + 6 characters, private to this user and
// held so that no sweep takes it until it is closed.
File CreateTemp(const std::filesystem::path& folder, const std::string& prefix,
                std::filesystem::path* temp);
// Gives a temp file the permission bits of the file it is to replace, or
// readable by all when there is none yet (on Windows it stays private).
bool ShareLike(const File& temp, const std::filesystem::path& target);
// Removes a temp file that no writer holds any more (one killed on the way).
void RemoveAbandoned(const std::filesystem::path& temp);
// Puts temp in place of target in one step that survives a crash.
bool Replace(const std::filesystem::path& temp, const std::filesystem::path& target);
// Makes a replacement in folder durable.
void FlushFolder(const std::filesystem::path& folder);

// What tells us a file was replaced behind our back.
struct FileStamp {
  uint64_t volume = 0;
  uint64_t id = 0;
  uint64_t size = 0;
  uint64_t modified = 0;

  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> StampOf(const std::filesystem::path& path);

// A name this system's folders hold as a plain file, besides the shared
// rules of reader names.
bool IsPlainFileName(std::string_view name);
// A folder named name in this user's place for run-time files.
std::filesystem::path UserRuntimeFolder(const std::string& name);
// The environment variable's path, or nothing when it is unset or empty.
std::optional<std::filesystem::path> PathFromEnvironment(const char* name);
// Creates a folder only this user may use; one that is there is kept.
bool MakePrivateFolder(const std::filesystem::path& folder, std::string* error);
// The folder is a folder, this user's, and nobody else may write it.
bool OursAlone(const std::filesystem::path& folder, std::string* error);
// Waits for the exclusive lock of the file (made when missing). With a
// patience, gives up once one holder has kept the lock that long: each
// holder counts itself in the file, so a lock passed on from holder to
// holder is progress, and only a stuck holder (a hung process) is reported.
File LockExclusively(const std::filesystem::path& path, std::string* error,
                     std::optional<std::chrono::milliseconds> patience = std::nullopt);

}  // namespace varkel::os
