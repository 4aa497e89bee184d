#include "scratch_token.h"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "token/card_type.h"
#include "token/token_image.h"

namespace varkel::fuzz {

namespace {

namespace fs = std::filesystem;

// Made on first use, removed when the run ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path base = tmp && *tmp                     ? fs::path(tmp)
                          : access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                          : fs::temp_directory_path();
    std::string pattern = (base / "varkel-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("varkel fuzz: mkdtemp");
      std::abort();
    }
    folder_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  fs::path Image() const { return folder_ / "token.json"; }

 private:
  fs::path folder_;
};

const fs::path& ImagePath() {
  static const ScratchFolder folder;
  static const fs::path image = folder.Image();
  return image;
}

token::TokenImage ImageOfFlags(uint8_t flags) {
  token::TokenImage image;
  image.getResponse = flags & 1;
  image.atr = token::AtrOfCardType(1 + (flags >> 1 & 3));
  if (!(flags & 8)) image.transferSize = 250;
  // File 0001 is longer than one answer can carry.
  image.files = {{0xFF02, {0x00, 0x05, 'A', 'l', 'i', 'c', 'e'}},
                 {0x0001, std::vector<uint8_t>(300, 0x5A)}};
  image.pins = {{0xF2, {{0x81, 0x52, 0x00, 0x36, 0x31, 0x55}, flags & 16 ? 0 : 3, 3}},
                {0xF1, {{0x25, 0x83, 0x40, 0x64, 0x71, 0x07}, flags & 32 ? 0 : 5, 5}}};
  return image;
}

std::string FileText() {
  std::ifstream in(ImagePath(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The image last written and the card opened on it. A card whose image is
// unchanged is as good as new after a reset, and much quicker than opening
// another (opening parses the image, which dominates a run).
std::unique_ptr<token::SimCard> g_card;
std::string g_written;

}  // namespace

token::SimCard& FreshScratchCard(uint8_t flags) {
  static std::array<std::string, 64> texts;  // flags above bit 5 pick nothing
  std::string& text = texts[flags & 63];
  if (text.empty()) text = token::SerializeTokenImage(ImageOfFlags(flags));
  if (g_card && text == g_written && FileText() == text) {
    g_card->Reset();
    return *g_card;
  }
  g_card.reset();
  {
    std::ofstream out(ImagePath(), std::ios::binary | std::ios::trunc);
    out << text;
  }
  g_written = text;
  std::string error;
  g_card = token::SimCard::Open(ImagePath(), &error);
  if (!g_card) {
    std::fprintf(stderr, "varkel fuzz: %s\n", error.c_str());
    std::abort();
  }
  return *g_card;
}

bool ScratchImageLoads() {
  if (FileText() == g_written) return true;  // written by us from an image
  std::string error;
  return token::LoadTokenImage(ImagePath(), &error).has_value();
}

}  // namespace varkel::fuzz
