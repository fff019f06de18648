#include <gtest/gtest.h>

#include "json/hash.hpp"

namespace hash_test {

TEST(JsonHash, Fnv1aOverBytes) {
  EXPECT_EQ(json::fnv1a_32(""), 2166136261u);
  EXPECT_EQ(json::fnv1a_32("a"), 0xe40c292cu);
  EXPECT_EQ(json::fnv1a_32("foobar"), 0xbf9cf968u);
  EXPECT_EQ(json::fnv1a_64(""), 14695981039346656037ull);
  EXPECT_EQ(json::fnv1a_64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(json::fnv1a_64("foobar"), 0x85944171f73967e8ull);
  // Bytes above 0x7f count as unsigned.
  EXPECT_EQ(json::fnv1a_32("\xff"), (2166136261u ^ 0xffu) * 16777619u);
}

TEST(JsonHash, Hex16KeepsLeadingZeros) {
  EXPECT_EQ(json::hex16(0), "0000000000000000");
  EXPECT_EQ(json::hex16(0xabcull), "0000000000000abc");
  EXPECT_EQ(json::hex16(0xe71fa2190541574bull), "e71fa2190541574b");
}

}  // namespace hash_test
