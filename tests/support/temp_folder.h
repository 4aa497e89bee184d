// A new, empty folder of the test's own in the system's temp folder, on
// POSIX and on Windows; empty when none could be made.
#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace varkel::test {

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

}  // namespace varkel::test
