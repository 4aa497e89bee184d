// The process ends as soon as the tests are over, with their result: the
// simulated library's unload at process end sometimes hangs under Wine (not
// yet traced), and that would turn a passing run into a timeout.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

namespace {

class EndWithoutDetach : public ::testing::Environment {
 public:
  void TearDown() override {
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), ::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
  }
};

[[maybe_unused]] auto* const g_end = ::testing::AddGlobalTestEnvironment(new EndWithoutDetach);

}  // namespace
