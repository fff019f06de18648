#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "json/parse.hpp"
#include "json/print.hpp"

namespace print_test {

std::string golden(const std::string& name) {
  const char* root = std::getenv("VORSEL_SOURCE_DIR");
  std::string path = std::string(root ? root : ".") + "/json/tests/golden/" + name;
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.good()) << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// One nested fixture, built in declared order; the stored form sorts it.
template <class J>
J fixture() {
  J step = J::object();
  step["index"] = 0u;
  step["title"] = "Line\n\ttab \"quoted\" back\\slash \x01 \x7f é /";
  step["click"] = J{{"x", 12.0}, {"y", 0.0}};
  step["clickX"] = 12.5;
  step["clickY"] = std::numeric_limits<double>::quiet_NaN();
  step["zoom"] = nullptr;
  step["large"] = 1e21;
  step["notes"] = J::array();
  step["element"] = J::object();
  step["after"] = J::array({J{{"seq", 3u}, {"title", "Next"}}});
  return step;
}

TEST(JsonPrint, StoredFormSortsKeysAndIndents) {
  EXPECT_EQ(json::stored_text(fixture<json::Value>()), golden("fixture.stored.json"));
}

TEST(JsonPrint, MessageFormKeepsDeclaredOrderCompact) {
  EXPECT_EQ(json::message_text(fixture<json::Ordered>()), golden("fixture.message.json"));
}

TEST(JsonPrint, IndentedFormKeepsDeclaredOrder) {
  json::Ordered record = json::Ordered::object();
  record["neverRecord"] = json::Ordered::array();
  record["railShown"] = true;
  record["unblurred"] = json::Ordered::array({"email"});
  EXPECT_EQ(json::indented_text(record),
            "{\n  \"neverRecord\": [],\n  \"railShown\": true,\n  \"unblurred\": [\n    \"email\"\n  ]\n}");
}

TEST(JsonPrint, InvalidUtf8IsReplacedNotThrown) {
  json::Value title = std::string("Fenster \xFF\xFE");
  std::string text;
  EXPECT_NO_THROW(text = json::stored_text(title));
  EXPECT_EQ(text, "\"Fenster \xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_NO_THROW(text = json::message_text(json::Ordered(std::string("\xC3"))));
  EXPECT_EQ(text, "\"\xEF\xBF\xBD\"");
}

TEST(JsonPrint, StoredTextReadsBackToTheSameTree) {
  json::Value tree = fixture<json::Value>();
  tree.erase("clickY");  // null does not read back as a float
  auto back = json::parse_tree(json::stored_text(tree));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, tree);
  for (double value : {0.1, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, -0.0, 123456789.125}) {
    auto number = json::parse_tree(json::stored_text(json::Value(value)));
    ASSERT_TRUE(number.ok());
    EXPECT_EQ(std::signbit(number->get<double>()), std::signbit(value));
    EXPECT_EQ(number->get<double>(), value);
  }
}

}  // namespace print_test
