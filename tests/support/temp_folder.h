// A test's own folder, on POSIX and on Windows: made in the system's temp
// folder, and removed as far as it can be.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace varkel::test {

// A new, empty folder; empty when none could be made.
inline std::filesystem::path NewTempFolder(const std::string& prefix) {
  std::random_device device;
  std::mt19937_64 random(device());
  std::error_code failure;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(failure);
  for (int attempt = 0; !failure && attempt < 16; ++attempt) {
    const std::filesystem::path folder = temp / (prefix + std::to_string(random()));
    // False without a fault: the name was taken.
    if (std::filesystem::create_directory(folder, failure)) return folder;
  }
  return {};
}

// Removes what it can of a test's folder. A folder the code under test
// still holds open (a watched one, on Windows) goes only once it lets go,
// and with it its parents: std::filesystem::remove_all would keep meeting
// it and never return.
inline void RemoveTree(const std::filesystem::path& folder) {
  std::error_code failure;
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator entry(folder, failure), end; !failure && entry != end;
       entry.increment(failure)) {
    entries.push_back(entry->path());
  }
  for (const auto& entry : entries) {
    if (std::filesystem::is_directory(std::filesystem::symlink_status(entry, failure))) {
      RemoveTree(entry);
    } else {
      std::filesystem::remove(entry, failure);
    }
  }
  std::filesystem::remove(folder, failure);
}

}  // namespace varkel::test
