/*
 * Checks the life of a handle: Add issues it, Find looks up its connection, and Remove or
 * RemoveAll ends it. Handle 0 is never a connection.
 */
#include "handle_table.h"

#include <gtest/gtest.h>

#include <set>

namespace varkel::pcsc {
namespace {

TEST(HandleTable, IssuesDistinctNonzeroHandlesThatFindTheirConnection) {
  HandleTable table;
  std::set<uint32_t> seen;
  for (SCARDHANDLE card = 100; card < 110; ++card) {
    uint32_t handle = table.Add({card, SCARD_PROTOCOL_T1});
    EXPECT_NE(handle, 0u);
    // insert reports false for a value already in the set, so this catches a repeated handle.
    EXPECT_TRUE(seen.insert(handle).second);
    auto found = table.Find(handle);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->card, card);
    EXPECT_EQ(found->protocol, DWORD{SCARD_PROTOCOL_T1});
  }
  EXPECT_FALSE(table.Find(0));
}

TEST(HandleTable, ADisconnectedHandleIsGoneAndNotIssuedAgain) {
  HandleTable table;
  uint32_t first = table.Add({7, SCARD_PROTOCOL_T0});
  ASSERT_TRUE(table.Remove(first));
  EXPECT_FALSE(table.Find(first));
  EXPECT_FALSE(table.Remove(first));
  // Reusing the number would let a caller with a stale handle reach another card's connection.
  EXPECT_NE(table.Add({8, SCARD_PROTOCOL_T0}), first);
}

TEST(HandleTable, RemoveAllHandsBackEveryConnection) {
  HandleTable table;
  uint32_t a = table.Add({1, SCARD_PROTOCOL_T0});
  table.Add({2, SCARD_PROTOCOL_T1});
  EXPECT_EQ(table.RemoveAll().size(), 2u);
  EXPECT_FALSE(table.Find(a));
  // The first call emptied the table, so no connection is handed back twice.
  EXPECT_TRUE(table.RemoveAll().empty());
}

}  // namespace
}  // namespace varkel::pcsc
