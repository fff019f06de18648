#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recorder/records/text/hex.hpp"

namespace recorder::text {
namespace hex_test {

TEST(PushHexLower, TwoLowerCaseDigitsPerByte) {
  std::string text = "id:";
  const std::vector<std::uint8_t> bytes = {0x00, 0xFF, 0x10};
  push_hex_lower(text, bytes);
  EXPECT_EQ(text, "id:00ff10");
  push_hex_lower(text, {});
  EXPECT_EQ(text, "id:00ff10");
  std::string ten;
  const std::uint8_t one[] = {0x0A};
  push_hex_lower(ten, one);
  EXPECT_EQ(ten, "0a");
}

}  // namespace hex_test
}  // namespace recorder::text
