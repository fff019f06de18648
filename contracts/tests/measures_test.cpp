// UTF-16 measures and the app icon as a data URL.

#include <gtest/gtest.h>

#include <string>

#include "contracts/app_icon.hpp"
#include "contracts/measures.hpp"

namespace contracts {
namespace measures_test {

TEST(Measures, CountUtf16UnitsAndNeverSplitACharacter) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // outside the Basic Multilingual Plane
  std::string name(79, 'a');
  EXPECT_EQ(utf16_length(name + emoji), 81u);
  EXPECT_EQ(cut_to_utf16(name + emoji, 80), name);
  EXPECT_EQ(cut_to_utf16(std::string(81, 'b'), 80), std::string(80, 'b'));
  EXPECT_EQ(cut_to_utf16("\xC3\xA4\xC3\xA4", 1), "\xC3\xA4");
  EXPECT_EQ(utf16_length("\xC3\xA4"), 1u);
  // U+00A0 and U+3000 are white space; U+200B is not.
  EXPECT_EQ(trim_white_space("\xC2\xA0 name\t\xE3\x80\x80"), "name");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bname"), "\xE2\x80\x8Bname");
  EXPECT_EQ(trim_white_space("   "), "");
}

TEST(Measures, TrimTheWhiteSpaceThePagesTrim) {
  // The byte order mark is web white space; U+0085, U+180E and U+200B are not.
  EXPECT_EQ(trim_web_whitespace("\xEF\xBB\xBF\xC2\xA0 x\t\xE3\x80\x80\r\n"), "x");
  EXPECT_EQ(trim_web_whitespace("\xE2\x80\xAFx y\xE2\x81\x9F"), "x y");
  EXPECT_EQ(trim_web_whitespace("\xC2\x85x\xC2\x85"), "\xC2\x85x\xC2\x85");
  EXPECT_EQ(trim_web_whitespace("\xE1\xA0\x8Ex\xE2\x80\x8B"), "\xE1\xA0\x8Ex\xE2\x80\x8B");
  EXPECT_EQ(trim_web_whitespace(" \xEF\xBB\xBF\xE2\x80\xA8 "), "");
  EXPECT_EQ(trim_white_space("\xC2\x85x\xEF\xBB\xBF"), "x\xEF\xBB\xBF");
  // A part of the text, not a copy.
  const std::string_view text = "  kept  ";
  EXPECT_EQ(trim_web_whitespace(text).data(), text.data() + 2);
}

TEST(AppIcon, MadeWithinTheLimitAndItsPrefix) {
  AppContract contract = app_contract();
  const std::size_t prefix = std::string_view("data:image/webp;base64,").size();
  // 17,982 bytes encode to 23,976 characters, 23,999 with the prefix.
  const std::size_t fits = (24000 - prefix) / 4 * 3;
  auto url = icon_data_url(std::string(fits, 'x'), contract);
  ASSERT_TRUE(url.has_value());
  EXPECT_LE(url->size(), 24000u);
  contract.iconMaxChars = url->size();
  EXPECT_TRUE(icon_data_url(std::string(fits, 'x'), contract).has_value());
  contract.iconMaxChars = url->size() - 1;
  EXPECT_FALSE(icon_data_url(std::string(fits, 'x'), contract).has_value());
  contract = app_contract();
  contract.iconPrefixes = {"data:image/png;base64,"};
  EXPECT_FALSE(icon_data_url("x", contract).has_value());
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  EXPECT_EQ(base64_encode("abc"), "YWJj");
}

TEST(AppIcon, AcceptedFromAGuideByItsBytes) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  auto icon = accept_icon("data:image/webp;base64," + base64_encode(png));
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->kind, PictureKind::png);
  EXPECT_EQ(icon->bytes, png);
  EXPECT_FALSE(accept_icon("data:image/gif;base64," + base64_encode(png)).has_value());
  EXPECT_FALSE(accept_icon("data:image/png;base64,iVBO*w==").has_value());
  EXPECT_FALSE(accept_icon("data:image/png;base64,YWI").has_value());
  EXPECT_FALSE(accept_icon("data:image/png;base64,YWJ=").has_value());  // unused bits set
  EXPECT_FALSE(accept_icon("data:image/png;base64," + base64_encode("not a picture")).has_value());

  // Exactly at the limit is kept; one more character is refused.
  std::string at_limit = "data:image/png;base64," + base64_encode(png);
  AppContract contract = app_contract();
  contract.iconMaxChars = at_limit.size();
  EXPECT_TRUE(accept_icon(at_limit, contract).has_value());
  contract.iconMaxChars = at_limit.size() - 1;
  EXPECT_FALSE(accept_icon(at_limit, contract).has_value());
}

}  // namespace measures_test
}  // namespace contracts
