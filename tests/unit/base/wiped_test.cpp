/*
 * Checks that wiping turns the bytes of a value to zero while a container keeps its size, and that
 * a zeroed buffer gives up its area and size when it is moved from.
 */
#include "base/wiped.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace varkel {
namespace {

bool AllZero(const uint8_t* bytes, size_t size) {
  return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

TEST(Wiped, WipeZeroesAValueAndTheElementsOfAContainerWhichKeepTheirSize) {
  SecureBytes<4> code;
  *code = {1, 2, 3, 4};
  code.Wipe();
  EXPECT_TRUE(AllZero(code->data(), code->size()));

  Wiped text(std::string("1234"));
  text.Wipe();
  // The count constructor is needed: a literal of NULs would end at the first one, and the length
  // of 4 is compared too.
  EXPECT_EQ(*text, std::string(4, '\0'));

  Wiped<std::vector<uint8_t>> empty;
  empty.Wipe();  // no data() to wipe
  EXPECT_TRUE(empty->empty());
}

TEST(SecureBuffer, TryZeroedGivesAZeroedAreaAndAMoveLeavesTheSourceEmpty) {
  SecureBuffer buffer = SecureBuffer::TryZeroed(64);
  ASSERT_NE(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 64u);
  // AllZero also holds for a size of 0, so the size check above gives this one its meaning.
  EXPECT_TRUE(AllZero(buffer.data(), buffer.size()));

  SecureBuffer moved(std::move(buffer));
  EXPECT_EQ(buffer.data(), nullptr);  // NOLINT(bugprone-use-after-move): what a move leaves
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(moved.size(), 64u);

  // An empty area is present.
  EXPECT_NE(SecureBuffer::TryZeroed(0).data(), nullptr);
}

}  // namespace
}  // namespace varkel
