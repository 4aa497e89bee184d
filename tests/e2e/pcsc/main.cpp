// The real-stack tests run inside a PC/SC stack of their own.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "private_stack.h"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing |= std::strncmp(argv[i], "--gtest_list", 12) == 0;
  if (!listing) varkel::test::EnterPrivateStack();
  // A session that ended early is a failed call, not the end of the tests.
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
