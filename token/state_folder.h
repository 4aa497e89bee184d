// The simulated readers and the tokens in them, kept in a state folder that
// the varkel tool changes and the simulated device library watches:
//
//   FOLDER/readers/NAME   one file per reader, NAME being the reader's name:
//                           {"generation": 3, "image": "/abs/path/token.json"}
//                         or "image": null while the reader is empty. Always
//                         replaced whole (temp file ".NAME.XXXXXX" + rename),
//                         so nobody sees half a file.
//   FOLDER/lock           held (flock, LockFileEx) while a tool reads and changes a
//                         reader, so two insertions cannot both find it empty.
//
// The generation counts the insertions and removals of the reader. They
// alternate, so a watcher that last saw generation g, empty, and now sees
// g + 3 knows it missed insert, remove, insert, in that order.
//
// Whoever may write the folder decides which token images are opened, so a
// folder that another user owns or that others may write is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/os_files.h"

namespace varkel::token {

struct ReaderSlot {
  std::string name;
  uint64_t generation = 0;
  std::optional<std::filesystem::path> image;  // the inserted token, absolute

  bool operator==(const ReaderSlot&) const = default;
};

// VARKEL_SIM_DIR, else $XDG_RUNTIME_DIR/varkel-sim, else /tmp/varkel-sim-UID;
// on Windows %LOCALAPPDATA%\varkel-sim, else varkel-sim in the temp folder.
std::filesystem::path StateFolder();
std::filesystem::path ReadersFolder(const std::filesystem::path& stateFolder);

// 1 to 127 printable ASCII characters, no '/', not starting with '.', and on
// Windows a name its folders hold as a file (no \ : * ? " < > |, no device
// name like NUL, no '.' or ' ' at the end).
bool IsReaderName(std::string_view name);

// Creates the folder and its readers folder (0700) when they are missing and
// checks that both belong to us alone.
bool PrepareStateFolder(const std::filesystem::path& folder, std::string* error);

// Every reader, sorted by name; nothing when the folder is missing or not
// ours. Files that are no reader slot are passed over.
std::vector<ReaderSlot> ReadSlots(const std::filesystem::path& folder);
// nullopt when there is no such reader (or its file is damaged).
std::optional<ReaderSlot> ReadSlot(const std::filesystem::path& folder, std::string_view name);
bool WriteSlot(const std::filesystem::path& folder, const ReaderSlot& slot, std::string* error);

// Puts a token image (checked first) into a reader, made when new; takes
// the token out of a reader. Under the folder's lock: a reader that already
// holds a token, or holds none, is an error.
bool InsertToken(const std::filesystem::path& folder, const std::string& reader,
                 const std::filesystem::path& image, std::string* error);
bool RemoveToken(const std::filesystem::path& folder, const std::string& reader,
                 std::string* error);

// The folder's lock, held for a read-change-write of its readers.
class StateLock {
 public:
  static std::optional<StateLock> Acquire(const std::filesystem::path& folder, std::string* error);

 private:
  explicit StateLock(os::File file) : file_(std::move(file)) {}
  os::File file_;  // closing it releases the lock
};

}  // namespace varkel::token
