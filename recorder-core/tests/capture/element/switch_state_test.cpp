#include <gtest/gtest.h>

#include <memory>

#include "capture/element/sim_reader.hpp"
#include "recorder/capture/element/switch_state.hpp"

namespace recorder::capture::element {
namespace switch_state_test {

namespace desk = platform::desktop;

// Window 7 belongs to process 4242, window 9 to the program itself.
constexpr const char* kScenario = R"({
  "ownProcess": 100,
  "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true}],
  "windows": [
    {"id": 9, "process": 100, "visible": true, "bounds": [900, 0, 400, 300],
     "elements": [{"ref": "own", "type": 50002, "toggle": "on", "bounds": [900, 0, 100, 30]}]},
    {"id": 7, "process": 4242, "visible": true, "bounds": [0, 0, 800, 600],
     "elements": [
       {"ref": "on", "type": 50002, "name": "On", "toggle": "on", "bounds": [0, 0, 100, 30]},
       {"ref": "off", "type": 50002, "name": "Off", "toggle": "off", "bounds": [0, 40, 100, 30]},
       {"ref": "worded", "runtimeId": [3], "type": 50020, "name": "1", "bounds": [0, 80, 100, 30]},
       {"ref": "toggle", "type": 50002, "toggle": "on", "bounds": [0, 120, 200, 30], "children": [
         {"ref": "caption", "type": 50020, "name": "Wi-Fi", "bounds": [20, 120, 100, 30]}]},
       {"ref": "outer", "type": 50002, "toggle": "on", "bounds": [0, 160, 200, 30], "children": [
         {"ref": "middle", "type": 50026, "bounds": [0, 160, 200, 30], "children": [
           {"ref": "deep", "type": 50020, "name": "Sound", "bounds": [20, 160, 100, 30]}]}]},
       {"ref": "undecided", "type": 50002, "toggle": "indeterminate", "bounds": [0, 200, 100, 30]}]}]})";

class SwitchStateAtPoint : public testing::SimReaderTest {
 protected:
  void SetUp() override {
    SimReaderTest::SetUp();
    load(kScenario);
    // A static text that calls itself a switch: its value is its name, a text.
    reader_->extras[{3}].subrole = "AXSwitch";
  }
};

TEST_F(SwitchStateAtPoint, ReadsTheElementAndItsParentOnly) {
  struct Row {
    const char* what;
    std::uint32_t process;
    double x, y;
    SwitchState expected;
  };
  const Row rows[] = {
      {"a check box that is on", 4242, 10, 10, SwitchState::on},
      {"a check box that is off", 4242, 10, 50, SwitchState::off},
      {"a switch whose value is a text", 4242, 10, 90, SwitchState::undecided},
      {"the label inside a toggle", 4242, 30, 130, SwitchState::on},
      {"a switch two levels up is not found", 4242, 30, 170, SwitchState::undecided},
      {"an indeterminate check box", 4242, 10, 210, SwitchState::undecided},
      {"the program's own window", 100, 910, 10, SwitchState::undecided},
      {"another process than the one asked for", 5000, 10, 10, SwitchState::undecided},
      {"nothing under the point", 4242, 1500, 900, SwitchState::undecided},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(switch_state_at_point(*reader_, row.process, row.x, row.y), row.expected);
  }
  // The walk up stops at the middle group: the switch above it is never read.
  EXPECT_EQ(sim_->reads("outer", desk::Property::toggle_state, desk::Form::current), 0);
  EXPECT_EQ(sim_->reads("outer", desk::Property::control_type, desk::Form::current), 0);
}

TEST_F(SwitchStateAtPoint, AnElementThatIsNoSwitchIsUndecidedWithoutReadingItsValue) {
  ElementHandle caption = reader_->element_under_point_of_process(4242, 30, 130).value();
  const int before = reader_->requests;
  EXPECT_EQ(switch_state_of(*reader_, caption, "AXStaticText", std::nullopt), SwitchState::undecided);
  EXPECT_EQ(reader_->requests, before);
  EXPECT_EQ(switch_state_of(*reader_, caption, "AXButton", std::string("AXSwitch")), SwitchState::undecided);
  EXPECT_EQ(reader_->requests, before + 1);
}

}  // namespace switch_state_test
}  // namespace recorder::capture::element
