#include "method_results.h"

#include <array>

namespace varkel::cli {

namespace {

struct MethodMeanings {
  std::string_view method;
  std::span<const ResultMeaning> meanings;
};

constexpr ResultMeaning kDone[] = {{"", "DONE", true}};
constexpr ResultMeaning kOpenDevice[] = {{"FALSE", "NOT_OPENED", false}, {nullptr, "OPENED", true}};
constexpr ResultMeaning kGetDevState[] = {
    {"1", "KEY_PRESENT", true}, {"0", "NO_KEY", true}, {"FALSE", "FAILED", false}};
constexpr ResultMeaning kVerifyUserPin[] = {{"1", "PIN_ACCEPTED", true},
                                            {"0", "PIN_WRONG", false},
                                            {"-1", "PIN_BLOCKED", false},
                                            {"FALSE", "FAILED", false}};
constexpr ResultMeaning kUnLockUserPin[] = {
    {"S_OK", "PIN_UNLOCKED", true}, {"0", "SO_PIN_BLOCKED", false}, {"S_FALSE", "FAILED", false}};
constexpr ResultMeaning kGetUserName[] = {{"FALSE", "FAILED", false}, {nullptr, "USER_NAME", true}};
constexpr ResultMeaning kChangeUserPin[] = {{"S_OK", "PIN_CHANGED", true},
                                            {"FALSE", "FAILED", false}};
constexpr ResultMeaning kHexData[] = {{"FALSE", "FAILED", false}, {nullptr, "DATA", true}};
constexpr ResultMeaning kGetLibVersion[] = {{nullptr, "VERSION", true}};

constexpr std::array kTable = {
    MethodMeanings{"StartMonitor", kDone},
    MethodMeanings{"OpenDevice", kOpenDevice},
    MethodMeanings{"CloseDevice", kDone},
    MethodMeanings{"GetDevState", kGetDevState},
    MethodMeanings{"VerifyUserPin", kVerifyUserPin},
    MethodMeanings{"UnLockUserPin", kUnLockUserPin},
    MethodMeanings{"GetUserName", kGetUserName},
    MethodMeanings{"ChangeUserPin", kChangeUserPin},
    MethodMeanings{"ReadFileEx", kHexData},
    MethodMeanings{"OrvSHA1", kHexData},
    MethodMeanings{"OrvCrypt", kHexData},
    MethodMeanings{"GetLibVersion", kGetLibVersion},
};

}  // namespace

std::span<const ResultMeaning> MeaningsOf(std::string_view method) {
  for (const auto& entry : kTable) {
    if (entry.method == method) return entry.meanings;
  }
  return {};
}

}  // namespace varkel::cli
