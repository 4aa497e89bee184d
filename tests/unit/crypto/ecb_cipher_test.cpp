#include "crypto/ecb_cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/hex.h"

namespace varkel {
namespace {

std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out(hex.size() / 2);
  EXPECT_EQ(HexToBytes(hex.data(), static_cast<uint32_t>(hex.size()), out.data()), ResultCode::kOk)
      << hex;
  return out;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out(2 * bytes.size(), '\0');
  EXPECT_EQ(BytesToHex(bytes.data(), static_cast<uint32_t>(bytes.size()), out.data()),
            ResultCode::kOk);
  return out;
}

std::vector<uint8_t> Crypt(const std::vector<uint8_t>& input, const std::vector<uint8_t>& key,
                           uint8_t mode) {
  std::vector<uint8_t> output(input.size(), 0xEE);
  EXPECT_EQ(EcbCrypt(input.data(), static_cast<uint32_t>(input.size()), key.data(),
                     static_cast<uint32_t>(key.size()), mode, output.data()),
            ResultCode::kOk);
  return output;
}

struct KnownAnswer {
  const char* source;
  const char* key;
  const char* plain;
  const char* cipher;
};

// Published known answers. Single-DES ones also go through two-key triple DES
// with equal halves, which must give the same blocks.
const KnownAnswer kKnownAnswers[] = {
    {"FIPS 81 ECB example", "0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"SP 800-20 variable plaintext", "0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"SP 800-20 variable key", "8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"DES worked example", "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"SP 800-67 TDEA example", "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123",
     "5468652071756663"
     "6B2062726F776E20"
     "666F78206A756D70",
     "A826FD8CE53B855F"
     "CCE21C8112256FE6"
     "68D5C05DD9B6B900"},
};

TEST(EcbCrypt, MatchesPublishedKnownAnswersBothWays) {
  for (const KnownAnswer& k : kKnownAnswers) {
    std::vector<uint8_t> key = Bytes(k.key);
    std::vector<std::vector<uint8_t>> keys = {key};
    // Triple DES encrypts with K1, decrypts with K2 and encrypts with K3. With equal halves the
    // first two steps cancel and one DES encryption remains, so an 8-byte key doubled to 16 must
    // give the same cipher text.
    if (key.size() == 8) {
      std::vector<uint8_t> doubled = key;
      doubled.insert(doubled.end(), key.begin(), key.end());
      keys.push_back(doubled);
    }
    for (const auto& anyKey : keys) {
      EXPECT_EQ(Hex(Crypt(Bytes(k.plain), anyKey, CRYPT_MODE_ENCRYPT)), k.cipher)
          << k.source << ", key of " << anyKey.size();
      EXPECT_EQ(Hex(Crypt(Bytes(k.cipher), anyKey, CRYPT_MODE_DECRYPT)), k.plain)
          << k.source << ", key of " << anyKey.size();
    }
  }
}

TEST(EcbCrypt, SixteenKeyBytesAreTwentyFourWithK3EqualToK1) {
  const auto input = Bytes(
      "0123456789ABCDEF"
      "FEDCBA9876543210"
      "0123456789ABCDEF");
  const auto key16 = Bytes(
      "0123456789ABCDEF"
      "FEDCBA9876543210");
  const auto key24 = Bytes(
      "0123456789ABCDEF"
      "FEDCBA9876543210"
      "0123456789ABCDEF");
  // Decryption is checked on the same input: ECB accepts any whole blocks, so they need not come
  // from an earlier encryption.
  for (uint8_t mode : {CRYPT_MODE_ENCRYPT, CRYPT_MODE_DECRYPT}) {
    const auto out = Crypt(input, key16, mode);
    EXPECT_EQ(out, Crypt(input, key24, mode));
    // Single DES under K1 alone must give something else; otherwise the second half of the key
    // would have had no effect.
    EXPECT_NE(out, Crypt(input, Bytes("0123456789ABCDEF"), mode)) << "distinct halves differ";
    // ECB: equal blocks give equal blocks.
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8),
              std::vector<uint8_t>(out.begin() + 16, out.end()));
  }
}

TEST(EcbCrypt, WorksInPlace) {
  auto data = Bytes(
      "5468652071756663"
      "6B2062726F776E20"
      "666F78206A756D70");
  const auto key = Bytes("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
  ASSERT_EQ(EcbCrypt(data.data(), 24, key.data(), 24, CRYPT_MODE_ENCRYPT, data.data()),
            ResultCode::kOk);
  EXPECT_EQ(Hex(data), "A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900");
}

struct FailureCase {
  const char* what;
  uint32_t inputLength;
  uint32_t keyLength;
  uint8_t mode;
  ResultCode result;
};

TEST(EcbCrypt, ChecksLengthsThenKeyThenMode) {
  const FailureCase cases[] = {
      {"12 input bytes", 12, 16, CRYPT_MODE_ENCRYPT, ResultCode::kDataLength},
      {"partial block before bad key", 12, 10, 7, ResultCode::kDataLength},
      {"10-byte key", 16, 10, CRYPT_MODE_ENCRYPT, ResultCode::kKeyLength},
      {"no key", 16, 0, CRYPT_MODE_ENCRYPT, ResultCode::kKeyLength},
      {"32-byte key", 16, 32, CRYPT_MODE_DECRYPT, ResultCode::kKeyLength},
      {"key length before mode", 16, 10, 2, ResultCode::kKeyLength},
      {"mode 2", 16, 16, 2, ResultCode::kCryptMode},
      {"mode 255", 8, 8, 255, ResultCode::kCryptMode},
      {"no blocks, any mode", 0, 16, 2, ResultCode::kOk},
  };
  const std::vector<uint8_t> input(16, 0x11), key(32, 0x22);
  for (const FailureCase& c : cases) {
    std::vector<uint8_t> output(16, 0xEE);
    EXPECT_EQ(EcbCrypt(input.data(), c.inputLength, key.data(), c.keyLength, c.mode, output.data()),
              c.result)
        << c.what;
    EXPECT_EQ(output, std::vector<uint8_t>(16, 0xEE)) << c.what << ": output touched";
  }
}

TEST(EcbCrypt, RefusesAbsentBuffers) {
  uint8_t block[8] = {}, key[16] = {};
  EXPECT_EQ(EcbCrypt(nullptr, 8, key, 16, CRYPT_MODE_ENCRYPT, block), ResultCode::kBadBuffer);
  EXPECT_EQ(EcbCrypt(block, 8, nullptr, 16, CRYPT_MODE_ENCRYPT, block), ResultCode::kBadBuffer);
  EXPECT_EQ(EcbCrypt(block, 8, key, 16, CRYPT_MODE_ENCRYPT, nullptr), ResultCode::kBadBuffer);
  EXPECT_EQ(EcbCrypt(nullptr, 12, key, 10, 2, block), ResultCode::kBadBuffer) << "checked first";
}

}  // namespace
}  // namespace varkel
