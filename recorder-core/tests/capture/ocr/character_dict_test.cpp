#include "recorder/ocr/capture/ocr/character_dict.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace recorder::capture {
namespace character_dict_test {

TEST(CaptureCharacterDict, FindsTheLinesAfterItsHeader) {
  using ocr::character_dict_lines;
  EXPECT_EQ(character_dict_lines("model: x\n  character_dict:\t\r\na\r\n b \n\nc"),
            (std::vector<std::string>{"a", " b ", "", "c"}));
  EXPECT_EQ(character_dict_lines("character_dict:  \nx\n"), (std::vector<std::string>{"x"}));
  EXPECT_EQ(character_dict_lines("\u3000character_dict:\u00a0\nx"), (std::vector<std::string>{"x"}));
  EXPECT_TRUE(character_dict_lines("character_dict: [a, b]\nx").empty());
  EXPECT_TRUE(character_dict_lines("a\nb\n").empty());
  EXPECT_TRUE(character_dict_lines("").empty());
}

}  // namespace character_dict_test
}  // namespace recorder::capture
