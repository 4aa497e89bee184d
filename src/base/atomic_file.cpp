#include "base/atomic_file.h"

#include "base/os_files.h"

namespace varkel {

namespace {

// The random part of a temp file's name.
constexpr size_t kTempSuffix = 6;

bool Fail(std::string* error, const std::string& what, const std::filesystem::path& path) {
  *error = what + " " + path.string() + ": " + os::LastError();
  return false;
}

// Temp files of ours that a writer killed on the way left behind still hold
// a copy of the secrets.
void RemoveStaleTemps(const std::filesystem::path& folder, const std::string& prefix) {
  std::error_code failure;
  for (std::filesystem::directory_iterator entry(folder, failure), end; !failure && entry != end;
       entry.increment(failure)) {
    const std::filesystem::path& temp = entry->path();
    // Names are ASCII here: a name no text holds is no temp file of ours.
    std::string name;
    try {
      name = temp.filename().string();
    } catch (const std::exception&) {
      continue;
    }
    if (name.size() == prefix.size() + kTempSuffix && name.starts_with(prefix)) {
      os::RemoveAbandoned(temp);
    }
  }
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* error, NewFileAccess access) {
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::string prefix = "." + path.filename().string() + ".";
  RemoveStaleTemps(folder, prefix);
  std::filesystem::path temp;
  os::File file = os::CreateTemp(folder, prefix, &temp);
  if (!file.Valid()) return Fail(error, "cannot create a temp file beside", path);

  // The temp stays held until it is in place.
  if ((access == NewFileAccess::kAsBefore && !os::ShareLike(file, path)) ||
      !os::WriteAll(file, bytes) || !os::Flush(file) || !os::Replace(temp, path)) {
    Fail(error, "cannot write", path);
    file.Close();
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return false;
  }
  file.Close();
  os::FlushFolder(folder);
  return true;
}

bool ReadSmallFile(const std::filesystem::path& path, size_t maxBytes, std::string* bytes,
                   std::string* error) {
  uint64_t size = 0;
  const os::File file = os::OpenToRead(path, &size, error);
  if (!file.Valid()) return false;
  const auto tooLarge = [&] {
    *error = path.string() + " is larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  };
  if (size > maxBytes) return tooLarge();
  bytes->clear();
  char chunk[4096];
  for (;;) {
    const int64_t got = os::Read(file, chunk, sizeof chunk);
    if (got < 0) return Fail(error, "cannot read", path);
    if (got == 0) return true;
    // The file may grow while it is read.
    if (bytes->size() + static_cast<size_t>(got) > maxBytes) return tooLarge();
    bytes->append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace varkel
