#include "platform/posix/elf_needed.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>

namespace varkel {

namespace {

constexpr unsigned char kNativeData =
    std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

// The file, read only where it is asked: the ELF header, the program
// headers, the dynamic section and the names (a few KiB of a library whose
// debug information may be megabytes). Every offset is checked against the
// file's size.
class File {
 public:
  explicit File(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    // Not waiting to open a FIFO: only a regular file is read.
    struct stat info {};
    if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
      size_ = static_cast<uint64_t>(info.st_size);
    }
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  template <class T>
  bool Read(uint64_t offset, T& value) const {
    if (offset > size_ || size_ - offset < sizeof(T)) return false;
    return ReadAt(offset, &value, sizeof(T));
  }

  // The zero-terminated text at offset; false when it runs off the file.
  bool Text(uint64_t offset, std::string& text) const {
    text.clear();
    char piece[256];
    while (offset < size_) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof piece, size_ - offset));
      if (!ReadAt(offset, piece, n)) return false;
      if (const void* zero = std::memchr(piece, 0, n)) {
        text.append(piece, static_cast<size_t>(static_cast<const char*>(zero) - piece));
        return true;
      }
      text.append(piece, n);
      offset += n;
    }
    return false;
  }

  uint64_t Size() const { return size_; }

 private:
  bool ReadAt(uint64_t offset, void* data, size_t size) const {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t n = ::pread(fd_, bytes, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes += n;
      offset += static_cast<uint64_t>(n);
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  const int fd_;
  uint64_t size_ = 0;  // 0 for anything but a regular file
};

template <class Ehdr, class Phdr, class Dyn>
DynamicNames Names(const File& file) {
  Ehdr header;
  if (!file.Read(0, header) || header.e_phentsize != sizeof(Phdr)) return {};
  // The dynamic section, and where in the file each loaded address lies (the
  // string table is given by address).
  uint64_t dynamicOffset = 0, dynamicSize = 0;
  std::vector<Phdr> loads;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Phdr segment;
    if (!file.Read(header.e_phoff + uint64_t{i} * sizeof(Phdr), segment)) return {};
    if (segment.p_type == PT_DYNAMIC) {
      dynamicOffset = segment.p_offset;
      dynamicSize = segment.p_filesz;
    } else if (segment.p_type == PT_LOAD) {
      loads.push_back(segment);
    }
  }
  if (dynamicSize == 0) return {};
  std::vector<uint64_t> names;
  std::optional<uint64_t> soname;
  uint64_t strtab = 0;
  bool haveStrtab = false;
  for (uint64_t at = dynamicOffset; at + sizeof(Dyn) <= dynamicOffset + dynamicSize;
       at += sizeof(Dyn)) {
    Dyn entry;
    if (!file.Read(at, entry) || entry.d_tag == DT_NULL) break;
    if (entry.d_tag == DT_NEEDED) names.push_back(entry.d_un.d_val);
    if (entry.d_tag == DT_SONAME) soname = entry.d_un.d_val;
    if (entry.d_tag == DT_STRTAB) {
      strtab = entry.d_un.d_ptr;
      haveStrtab = true;
    }
  }
  if (!haveStrtab) return {};
  uint64_t strtabOffset = 0;
  bool mapped = false;
  for (const Phdr& segment : loads) {
    if (strtab >= segment.p_vaddr && strtab - segment.p_vaddr < segment.p_filesz) {
      strtabOffset = segment.p_offset + (strtab - segment.p_vaddr);
      mapped = true;
      break;
    }
  }
  if (!mapped) return {};
  DynamicNames found;
  for (uint64_t name : names) {
    std::string text;
    if (name > file.Size() || !file.Text(strtabOffset + name, text)) return {};
    found.needed.push_back(std::move(text));
  }
  if (soname && (*soname > file.Size() || !file.Text(strtabOffset + *soname, found.soname))) {
    return {};
  }
  return found;
}

}  // namespace

DynamicNames ReadDynamicNames(const std::string& path) {
  const File file(path);
  unsigned char ident[EI_NIDENT];
  if (!file.Read(0, ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
      ident[EI_DATA] != kNativeData) {
    return {};
  }
  if (ident[EI_CLASS] == ELFCLASS64) return Names<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(file);
  if (ident[EI_CLASS] == ELFCLASS32) return Names<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(file);
  return {};
}

std::vector<std::string> NeededLibraries(const std::string& path) {
  return ReadDynamicNames(path).needed;
}

}  // namespace varkel
