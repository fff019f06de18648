#include "recorder/masking/secure_fields.hpp"

#include <gtest/gtest.h>

#include "capture/element/inspect_fixture.hpp"

namespace recorder::masking {
namespace secure_fields_test {

using capture::element::testing::InspectTest;
using capture::element::testing::window_scenario;

// A password box, a labelled field, a password field inside a combo box
// (only the password search finds it) and a button.
std::string form() {
  return R"(
    {"type": 50004, "password": true, "name": "PIN", "bounds": [10, 10, 100, 20]},
    {"type": 50026, "bounds": [10, 40, 300, 100], "children": [
      {"type": 50004, "name": "Name", "bounds": [10, 40, 100, 20]},
      {"type": 50003, "value": {"text": ""}, "bounds": [10, 70, 100, 20], "children": [
        {"type": 50004, "password": true, "bounds": [12, 72, 50, 16]}]},
      {"type": 50000, "name": "Go", "bounds": [10, 100, 40, 20]}]})";
}

using SecureFields = InspectTest;

TEST_F(SecureFields, APointInAWindowFindsItsPasswordsAndFields) {
  load(window_scenario(form()));
  // Typing and clicking in the same app give one root: nothing is listed twice.
  auto finding = scan_secure_fields(*sim_, SecureCheckAtPoint{4242, 4242, 50, 50});
  EXPECT_TRUE(finding.complete);
  EXPECT_EQ(finding.boxes_to_blur, (std::vector<Box>{{10, 10, 100, 20}, {12, 72, 50, 16}}));
  EXPECT_EQ(finding.further_boxes, (std::vector<Box>{{10, 10, 100, 20}, {10, 40, 100, 20}, {10, 70, 100, 20}}));
}

TEST_F(SecureFields, NoWindowToScanIsNeverComplete) {
  load(window_scenario(form()));
  auto own = scan_secure_fields(*sim_, SecureCheckWithoutPoint{100});
  EXPECT_FALSE(own.complete);
  EXPECT_TRUE(own.boxes_to_blur.empty());
  auto app = scan_secure_fields(*sim_, SecureCheckWithoutPoint{4242});
  EXPECT_TRUE(app.complete);
  EXPECT_EQ(app.boxes_to_blur.size(), 2u);
}

TEST_F(SecureFields, AFailedPasswordSearchLeavesTheFindingIncomplete) {
  load(window_scenario(form()));
  sim_->fail_password_searches(1);
  auto finding = scan_secure_fields(*sim_, SecureCheckAtPoint{std::nullopt, 4242, 50, 50});
  // The password inside the combo box may be missed, so the finding must
  // not claim to have seen everything; what the walk found is kept.
  EXPECT_FALSE(finding.complete);
  EXPECT_EQ(finding.boxes_to_blur, (std::vector<Box>{{10, 10, 100, 20}}));
  EXPECT_EQ(finding.further_boxes, (std::vector<Box>{{10, 10, 100, 20}, {10, 40, 100, 20}, {10, 70, 100, 20}}));
}

TEST_F(SecureFields, AWalkPastItsLimitIsIncomplete) {
  std::string groups;
  for (int g = 0; g < 12; ++g) {
    if (g) groups += ",";
    groups += R"({"type": 50026, "bounds": [0, 0, 800, 600], "children": [)";
    for (int b = 0; b < 60; ++b) groups += std::string(b ? "," : "") + R"({"type": 50000, "name": "B"})";
    groups += "]}";
  }
  load(window_scenario(R"({"type": 50004, "password": true, "bounds": [10, 10, 100, 20]},)" + groups));
  auto finding = scan_secure_fields(*sim_, SecureCheckAtPoint{std::nullopt, 4242, 50, 50});
  EXPECT_FALSE(finding.complete);
  // What the walk found before it stopped is kept.
  EXPECT_EQ(finding.boxes_to_blur, (std::vector<Box>{{10, 10, 100, 20}}));
}

}  // namespace secure_fields_test
}  // namespace recorder::masking
