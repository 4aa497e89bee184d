// Whole-file reads and replacements for our small state files (the
// simulated key's token images and reader slots, the registry).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace varkel {

// Replaces the file with bytes so that a reader (or a crash at any point)
// sees either the old content or the new one, never a part: a temp file in
// the same folder, written and synced, then renamed over it. The new file is
// private to its owner unless access says otherwise. Temp files that a writer
// killed on the way left behind are removed by the next write.
enum class NewFileAccess {
  kOwnerOnly,  // 0600: token images hold PIN codes
  kAsBefore,   // the replaced file's permission bits; readable by all for a new file
};
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* error, NewFileAccess access = NewFileAccess::kOwnerOnly);

// The whole file, refused when it holds more than maxBytes or is no regular
// file (a FIFO, a device, a symbolic link), without blocking on it.
bool ReadSmallFile(const std::filesystem::path& path, size_t maxBytes, std::string* bytes,
                   std::string* error);

}  // namespace varkel
