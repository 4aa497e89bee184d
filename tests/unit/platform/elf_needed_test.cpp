#include "platform/posix/elf_needed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Sanitizer builds add their runtimes to the list.
TEST(NeededLibraries, NamesWhatALibraryNeeds) {
  EXPECT_THAT(varkel::NeededLibraries(VENDOR_LIBRARY_PATH),
              testing::Contains("libvarkel-sibling-helper.so"));
}

// A file is outside input: whatever it holds gives a list or none, never a crash.
TEST(NeededLibraries, FilesThatAreNoLibraryNameNone) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("varkel-elf-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ifstream in(VENDOR_LIBRARY_PATH, std::ios::binary);
  const std::string library((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(library.size(), 4096u);
  std::string flipped = library;
  flipped[5] = flipped[5] == 1 ? 2 : 1;  // the other byte order
  std::string badHeaders = library;
  for (size_t i = 0x20; i < 0x28; ++i) badHeaders[i] = '\xFF';  // program headers far off
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "no library\n"},
      {"magic only",
       "\x7F"
       "ELF"},
      {"header cut", library.substr(0, 40)},
      {"program headers cut", library.substr(0, 100)},
      {"dynamic section cut", library.substr(0, 4096)},
      {"other byte order", flipped},
      {"program headers past the end", badHeaders},
  };
  for (const auto& c : cases) {
    const auto file = dir / c.name;
    std::ofstream(file, std::ios::binary) << c.bytes;
    EXPECT_EQ(varkel::NeededLibraries(file.string()), Names{}) << c.name;
  }
  EXPECT_EQ(varkel::NeededLibraries((dir / "absent").string()), Names{});
  std::filesystem::remove_all(dir);
}

}  // namespace
