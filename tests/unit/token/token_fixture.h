// A folder of its own for each test, an image written into it, and the card
// spoken to in hex, so a test reads like the card's log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/atomic_file.h"
#include "base/hex.h"
#include "support/example_image.h"
#include "support/temp_folder.h"
#include "token/sim_card.h"
#include "token/token_image.h"

namespace varkel::token {

using test::kExampleImage;

inline TokenImage ExampleImage() {
  std::string error;
  auto image = ParseTokenImage(kExampleImage, &error);
  EXPECT_TRUE(image) << error;
  return *image;
}

// Hex with optional spaces: "00 A4 02 00" or "00A40200".
inline std::vector<uint8_t> Bytes(std::string text) {
  std::erase(text, ' ');
  auto bytes = ParseHex(text);
  EXPECT_TRUE(bytes) << text;
  return bytes.value_or(std::vector<uint8_t>{});
}

class TokenFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test::NewTempFolder("varkel-token-");
    ASSERT_FALSE(folder_.empty());
    imagePath_ = folder_ / "token.json";
  }
  void TearDown() override {
    card_.reset();
    std::filesystem::remove_all(folder_);
  }

  void Insert(const TokenImage& image) {
    std::string error;
    ASSERT_TRUE(SaveTokenImage(imagePath_, image, &error)) << error;
    card_ = SimCard::Open(imagePath_, &error);
    ASSERT_TRUE(card_) << error;
  }

  // The answer, data and status word, as upper-case hex without spaces.
  std::string Send(const std::string& command) { return ToHex(card_->Transmit(Bytes(command))); }

  TokenImage Stored() {
    std::string error;
    auto image = LoadTokenImage(imagePath_, &error);
    EXPECT_TRUE(image) << error;
    return image.value_or(TokenImage{});
  }

  std::filesystem::path folder_;
  std::filesystem::path imagePath_;
  std::unique_ptr<SimCard> card_;
};

}  // namespace varkel::token
