// Whole texts converted by the platform itself (scripts/code-pages/generate
// ran them under Wine): random bytes and units, weighted to lead bytes,
// surrogates and characters outside ASCII, in every code page it converts
// by table. They catch a table read wrong and a text read unlike the
// platform (a lead byte at the end, a pair the page lacks).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/codepage.h"

namespace {

std::string Bytes(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::u16string Units(const std::string& hex) {
  std::u16string units;
  for (size_t i = 0; i + 3 < hex.size(); i += 4) {
    units += static_cast<char16_t>(std::stoul(hex.substr(i, 4), nullptr, 16));
  }
  return units;
}

std::string Hex(std::string_view bytes) {
  std::string hex;
  char digits[3];
  for (unsigned char b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    hex += digits;
  }
  return hex;
}

std::string Hex(std::u16string_view units) {
  std::string hex;
  char digits[5];
  for (char16_t u : units) {
    std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(u));
    hex += digits;
  }
  return hex;
}

TEST(CodePageSamples, EveryTablePageConvertsTextsAsThePlatform) {
  std::ifstream file(CODE_PAGE_SAMPLES);
  ASSERT_TRUE(file) << CODE_PAGE_SAMPLES;
  std::map<UINT, int> failures;
  size_t samples = 0;
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    UINT codePage = 0;
    std::string way, in, expected;
    fields >> codePage >> way >> in >> expected;  // an empty result leaves expected empty
    ++samples;
    const std::string got =
        way == "d" ? Hex(FromAnsi(Bytes(in), codePage)) : Hex(ToAnsi(Units(in), codePage));
    if (got != expected && ++failures[codePage] <= 2) {
      ADD_FAILURE() << codePage << ' ' << way << ' ' << in << ": " << got << ", platform "
                    << expected;
    }
  }
  EXPECT_GT(samples, 1000u);
  EXPECT_TRUE(failures.empty()) << failures.size() << " code pages differ";
}

}  // namespace
