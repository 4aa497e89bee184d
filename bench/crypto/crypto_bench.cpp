// Each method beside the bare OpenSSL primitive it is built on, over the
// same 64 MiB, in the same run.
#include <benchmark/benchmark.h>
#include <openssl/des.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "crypto/digest_methods.h"
#include "crypto/ecb_cipher.h"
#include "platform/com_ptr.h"

namespace varkel {
namespace {

constexpr size_t kSize = 64 << 20;

// Printable ASCII, the same bytes in both forms.
const std::string& AsciiText() {
  // Filled once, on the first call; later benchmarks share the same string, so none of them times
  // its construction.
  static const std::string text = [] {
    std::string t(kSize, '\0');
    // The remainder runs from 0 to 94, which keeps each byte between 0x20 and 0x7E. For i = 1,
    // 7919 % 95 is 34, giving 0x42, 'B'.
    for (size_t i = 0; i < kSize; ++i) t[i] = static_cast<char>(0x20 + (i * 7919 % 95));
    return t;
  }();
  return text;
}

void OrvSHA1_64MiB(benchmark::State& state) {
  const std::string& ascii = AsciiText();
  // Widening is done before the loop, so only OrvSHA1 is timed. Its length argument counts
  // characters, 67,108,864 of them, not the 128 MiB they occupy as UTF-16.
  const BStr text(std::u16string(ascii.begin(), ascii.end()));
  for (auto _ : state) benchmark::DoNotOptimize(OrvSHA1(text.Get(), static_cast<LONG>(kSize)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void OpenSSL_SHA1_64MiB(benchmark::State& state) {
  const std::string& ascii = AsciiText();
  unsigned char digest[SHA_DIGEST_LENGTH];
  for (auto _ : state) {
    SHA1(reinterpret_cast<const unsigned char*>(ascii.data()), kSize, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

const uint8_t kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                          0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

void EcbCrypt_64MiB(benchmark::State& state) {
  const std::vector<uint8_t> input(AsciiText().begin(), AsciiText().end());
  std::vector<uint8_t> output(kSize);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EcbCrypt(input.data(), static_cast<uint32_t>(kSize), kKey, sizeof kKey,
                                      CRYPT_MODE_ENCRYPT, output.data()));
    // Makes the compiler assume that the output buffer is read, so it cannot drop the writes to
    // it.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void OpenSSL_DES_ecb3_encrypt_64MiB(benchmark::State& state) {
  const std::vector<uint8_t> input(AsciiText().begin(), AsciiText().end());
  std::vector<uint8_t> output(kSize);
  for (auto _ : state) {
    // Both schedules are rebuilt in each iteration because EcbCrypt is handed the raw key on each
    // call; setting them up once outside would favour this side.
    DES_key_schedule k1, k2;
    DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(const_cast<uint8_t*>(kKey)), &k1);
    DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(const_cast<uint8_t*>(kKey + 8)), &k2);
    // ECB treats each 8-byte block on its own. kSize is a multiple of 8, so 8,388,608 calls cover
    // the input with no tail to pad.
    for (size_t i = 0; i < kSize; i += 8) {
      // Passing k1 again as the third key gives two-key triple DES: encrypt with k1 (key bytes 0
      // to 7), decrypt with k2 (bytes 8 to 15), encrypt with k1.
      DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(const_cast<uint8_t*>(&input[i])),
                       reinterpret_cast<DES_cblock*>(&output[i]), &k1, &k2, &k1, DES_ENCRYPT);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
#pragma GCC diagnostic pop

BENCHMARK(OrvSHA1_64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSSL_SHA1_64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(EcbCrypt_64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSSL_DES_ecb3_encrypt_64MiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varkel
