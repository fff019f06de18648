#include "platform/embed.hpp"

#include <gtest/gtest.h>

VORSEL_DECLARE_EMBEDDED(embed_sample);

TEST(Embed, GivesTheFileByteForByte) {
  std::string_view bytes = VORSEL_EMBEDDED(embed_sample);
  EXPECT_EQ(bytes, std::string_view("embedded \0 bytes\n", 17));
  EXPECT_EQ(bytes.data()[bytes.size()], '\0');
}
