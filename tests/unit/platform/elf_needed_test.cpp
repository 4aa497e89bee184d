#include "platform/posix/elf_needed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

TEST(NeededLibraries, ReadsTheSonameOrItsAbsence) {
  EXPECT_EQ(varkel::ReadDynamicNames(VENDOR_LIBRARY_PATH).soname, "libvarkel-sibling-vendor.so");
  const auto unnamed = std::filesystem::path(UNNAMED_VENDOR_LIBRARY_PATH).parent_path() /
                       "libvarkel-unnamed-helper.so";
  const varkel::DynamicNames names = varkel::ReadDynamicNames(unnamed.string());
  EXPECT_EQ(names.soname, "");
  EXPECT_THAT(names.needed, testing::Contains("libvarkel-unnamed-leaf.so"));
}

// Bytes this thread has read through system calls so far.
uint64_t BytesRead() {
  std::ifstream io("/proc/thread-self/io");
  for (std::string line; std::getline(io, line);) {
    if (line.rfind("rchar:", 0) == 0) return std::stoull(line.substr(6));
  }
  ADD_FAILURE() << "no rchar in /proc/thread-self/io";
  return 0;
}

// A host started for its first page opens the module through this reader:
// it reads the headers and names, not the whole file (a library with debug
// information is megabytes).
TEST(NeededLibraries, ReadsOnlyTheHeadersAndNames) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("varkel-elf-large-" + std::to_string(getpid()) + ".so");
  std::filesystem::copy_file(VENDOR_LIBRARY_PATH, file,
                             std::filesystem::copy_options::overwrite_existing);
  // As debug information would: megabytes after what the loader needs.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) + (8 << 20));
  const uint64_t before = BytesRead();
  const Names names = varkel::NeededLibraries(file.string());
  const uint64_t read = BytesRead() - before;
  EXPECT_THAT(names, testing::Contains("libvarkel-sibling-helper.so"));
  EXPECT_LT(read, 64u * 1024) << "of " << std::filesystem::file_size(file) << " bytes";
  std::filesystem::remove(file);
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
    EXPECT_EQ(varkel::ReadDynamicNames(file.string()).soname, "") << c.name;
  }
  EXPECT_EQ(varkel::NeededLibraries((dir / "absent").string()), Names{});
  // A FIFO is no library, and opening it does not wait for a writer.
  const auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(varkel::NeededLibraries(fifo.string()), Names{});
  std::filesystem::remove_all(dir);
}

}  // namespace
