// The digests themselves, on whichever platform's implementation is built.
#include "crypto/digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/hex.h"
#include "crypto/md5.h"
#include "fips180_vectors.h"

namespace varkel {
namespace {

std::string Hex(const uint8_t* bytes, size_t count) {
  return ToHex({bytes, count});
}

TEST(Sha1Digest, GivesTheFips180Values) {
  uint8_t digest[kSha1DigestSize];
  for (const Fips180Vector& v : kFips180) {
    ASSERT_EQ(Sha1Digest(reinterpret_cast<const uint8_t*>(v.message.data()),
                         static_cast<uint32_t>(v.message.size()), digest),
              ResultCode::kOk);
    EXPECT_EQ(Hex(digest, sizeof digest), v.digest) << v.message.substr(0, 10);
  }
  const uint8_t none = 0;
  ASSERT_EQ(Sha1Digest(&none, 0, digest), ResultCode::kOk);
  EXPECT_EQ(Hex(digest, sizeof digest), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST(Sha1Digest, RefusesAbsentBuffers) {
  uint8_t digest[kSha1DigestSize];
  EXPECT_EQ(Sha1Digest(nullptr, 0, digest), ResultCode::kInvalidParameter);
  const uint8_t data = 'a';
  EXPECT_EQ(Sha1Digest(&data, 1, nullptr), ResultCode::kBadBuffer);
}

TEST(Sha1Stream, GivesTheOneShotDigestHoweverTheBytesAreCut) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
  uint8_t whole[kSha1DigestSize];
  ASSERT_EQ(Sha1Digest(data.data(), static_cast<uint32_t>(data.size()), whole), ResultCode::kOk);

  // Piece sizes in turn, the last piece taking the rest.
  const std::vector<std::vector<size_t>> cuts = {
      {}, {0}, {1}, {63}, {64}, {65}, {64, 64}, {1, 0, 62, 1, 64}, {299},
  };
  for (const std::vector<size_t>& sizes : cuts) {
    Sha1Stream sha1;
    size_t at = 0;
    for (size_t size : sizes) {
      sha1.Add(data.data() + at, size);
      at += size;
    }
    sha1.Add(data.data() + at, data.size() - at);
    uint8_t digest[kSha1DigestSize];
    ASSERT_EQ(sha1.Finish(digest), ResultCode::kOk);
    EXPECT_EQ(Hex(digest, sizeof digest), Hex(whole, sizeof whole)) << sizes.size() << " cuts";
  }

  Sha1Stream empty;
  uint8_t digest[kSha1DigestSize];
  ASSERT_EQ(empty.Finish(digest), ResultCode::kOk);
  EXPECT_EQ(Hex(digest, sizeof digest), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST(Md5Digest, GivesTheRfc1321Values) {
  const struct {
    std::string message;
    const char* digest;
  } kRfc1321[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  uint8_t digest[kMd5DigestSize];
  for (const auto& v : kRfc1321) {
    ASSERT_EQ(Md5Digest(v.message.data(), v.message.size(), digest), ResultCode::kOk);
    EXPECT_EQ(Hex(digest, sizeof digest), v.digest) << v.message;
  }
  EXPECT_EQ(Md5Digest(nullptr, 0, digest), ResultCode::kBadBuffer);
  EXPECT_EQ(Md5Digest("a", 1, nullptr), ResultCode::kBadBuffer);
}

}  // namespace
}  // namespace varkel
