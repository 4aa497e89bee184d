#include "platform/posix/elf_needed.h"

#include <elf.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>

namespace varkel {

namespace {

constexpr unsigned char kNativeData =
    std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

// The file, whole: shared objects are small, and every offset in them is
// then checked against one size.
class File {
 public:
  explicit File(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  template <class T>
  bool Read(uint64_t offset, T& value) const {
    if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return false;
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return true;
  }

  // The zero-terminated text at offset; false when it runs off the file.
  bool Text(uint64_t offset, std::string& text) const {
    if (offset >= bytes_.size()) return false;
    const char* begin = bytes_.data() + offset;
    const void* zero = std::memchr(begin, 0, bytes_.size() - offset);
    if (!zero) return false;
    text.assign(begin, static_cast<const char*>(zero));
    return true;
  }

  size_t Size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

template <class Ehdr, class Phdr, class Dyn>
std::vector<std::string> Needed(const File& file) {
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
  uint64_t strtab = 0;
  bool haveStrtab = false;
  for (uint64_t at = dynamicOffset; at + sizeof(Dyn) <= dynamicOffset + dynamicSize;
       at += sizeof(Dyn)) {
    Dyn entry;
    if (!file.Read(at, entry) || entry.d_tag == DT_NULL) break;
    if (entry.d_tag == DT_NEEDED) names.push_back(entry.d_un.d_val);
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
  std::vector<std::string> needed;
  for (uint64_t name : names) {
    std::string text;
    if (name > file.Size() || !file.Text(strtabOffset + name, text)) return {};
    needed.push_back(std::move(text));
  }
  return needed;
}

}  // namespace

std::vector<std::string> NeededLibraries(const std::string& path) {
  const File file(path);
  unsigned char ident[EI_NIDENT];
  if (!file.Read(0, ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
      ident[EI_DATA] != kNativeData) {
    return {};
  }
  if (ident[EI_CLASS] == ELFCLASS64) return Needed<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(file);
  if (ident[EI_CLASS] == ELFCLASS32) return Needed<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(file);
  return {};
}

}  // namespace varkel
