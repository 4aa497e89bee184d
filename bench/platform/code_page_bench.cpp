// Code page conversion by the platform's tables beside glibc's iconv over
// the same text in the same run: 4 Mi UTF-16 units of Chinese with ASCII
// between.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>

#include "platform/codepage.h"

namespace {

// 4 << 20 is 4,194,304; even doubled for bytes it fits the int lengths the platform calls take.
constexpr size_t kUnits = 4 << 20;

const std::u16string& ChineseText() {
  static const std::u16string text = [] {
    std::u16string t;
    t.reserve(kUnits);
    while (t.size() < kUnits) t += u"中文测试，汉字编码 abc 12345 ";
    // The phrase is 20 units, so 209,716 copies overshoot by 16 and the last is cut after 中文测试. It
    // holds no surrogate pairs, so the cut splits no character.
    t.resize(kUnits);
    return t;
  }();
  return text;
}

const std::string& ChineseBytes() {
  // Made once from the same text, so both decoders read identical bytes: 29 a phrase, nine
  // two-byte characters and eleven ASCII.
  static const std::string bytes = ToAnsi(ChineseText(), 936);
  return bytes;
}

void Tables_Encode936(benchmark::State& state) {
  const std::u16string& text = ChineseText();
  // Code page 936 takes at most two bytes a unit, so the output fits; it is allocated outside the
  // timed loop.
  std::string out(2 * kUnits, '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(WideCharToMultiByte(936, 0, text.data(), static_cast<int>(kUnits),
                                                 out.data(), static_cast<int>(out.size()), nullptr,
                                                 nullptr));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kUnits));
}

void Iconv_EncodeGbk(benchmark::State& state) {
  const std::u16string& text = ChineseText();
  std::string out(2 * kUnits, '\0');
  iconv_t cd = iconv_open("CP936", "UTF-16LE");
  for (auto _ : state) {
    // iconv advances both pointers and counts both lengths down, so all four are set anew each
    // pass; otherwise the second would find no input left.
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    size_t inLeft = kUnits * 2;
    char* to = out.data();
    size_t toLeft = out.size();
    benchmark::DoNotOptimize(iconv(cd, &in, &inLeft, &to, &toLeft));
  }
  iconv_close(cd);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kUnits));
}

void Tables_Decode936(benchmark::State& state) {
  const std::string& bytes = ChineseBytes();
  // A unit for each byte is room enough, since every character takes at least one byte.
  std::u16string out(bytes.size(), u'\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(MultiByteToWideChar(936, 0, bytes.data(),
                                                 static_cast<int>(bytes.size()), out.data(),
                                                 static_cast<int>(out.size())));
  }
  // Counts units produced, not bytes read, so the rate compares with the encoders'.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kUnits));
}

void Iconv_DecodeGbk(benchmark::State& state) {
  const std::string& bytes = ChineseBytes();
  std::u16string out(bytes.size(), u'\0');
  // The target comes first. With plain UTF-16 there, glibc would write a byte order mark before
  // the text.
  iconv_t cd = iconv_open("UTF-16LE", "CP936");
  for (auto _ : state) {
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* to = reinterpret_cast<char*>(out.data());
    size_t toLeft = out.size() * 2;
    benchmark::DoNotOptimize(iconv(cd, &in, &inLeft, &to, &toLeft));
  }
  iconv_close(cd);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kUnits));
}

}  // namespace

BENCHMARK(Tables_Encode936)->Unit(benchmark::kMillisecond);
BENCHMARK(Iconv_EncodeGbk)->Unit(benchmark::kMillisecond);
BENCHMARK(Tables_Decode936)->Unit(benchmark::kMillisecond);
BENCHMARK(Iconv_DecodeGbk)->Unit(benchmark::kMillisecond);
