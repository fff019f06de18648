#pragma once

// A simulated desktop read through the element inspection's own context,
// under a fake clock. Elements are found by their runtime id ("runtimeId":
// [n] in the scenario).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"
#include "recorder/capture/element/context.hpp"

namespace recorder::capture::element::testing {

namespace desk = platform::desktop;

// One window of process 4242 at (0, 0, 800, 600) holding `elements`, on a
// 1920 x 1080 display at scale 1; the program is process 100.
inline std::string window_scenario(const std::string& elements, const std::string& more = "") {
  return R"({"ownProcess": 100,
    "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true}],
    "windows": [{"id": 7, "process": 4242, "visible": true, "bounds": [0, 0, 800, 600], "title": "Mail",
                 "elements": [)" +
         elements + "]}]" + more + "}";
}

class InspectTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_clock_for_tests(clock_); }
  void TearDown() override {
    root_.reset();
    sim_.reset();
    platform::set_clock_for_tests(nullptr);
  }
  void load(const std::string& scenario) {
    root_.reset();
    auto sim = desk::SimDesktop::from_scenario_text(scenario);
    ASSERT_TRUE(sim.ok()) << sim.error().message;
    sim_ = std::move(*sim);
    root_ = AutomationRoot::build(*sim_);
    ASSERT_TRUE(root_);
  }

  // The live element with runtime id [id].
  ElementHandle find(std::int32_t id) const {
    auto& a = *root_->automation();
    auto top = a.root();
    std::vector<desk::Element> stack{*top};
    while (!stack.empty()) {
      desk::Element e = stack.back();
      stack.pop_back();
      auto got = a.read(e, desk::Property::runtime_id, desk::Form::current);
      if (got.ok() && std::get<std::vector<std::int32_t>>(*got) == std::vector<std::int32_t>{id}) return root_->live(e);
      for (auto c = a.first_child(e); c.ok() && *c; c = a.next_sibling(**c)) stack.push_back(**c);
    }
    ADD_FAILURE() << "no element " << id;
    return {};
  }

  std::shared_ptr<platform::FakeClock> clock_ = std::make_shared<platform::FakeClock>();
  std::unique_ptr<desk::SimDesktop> sim_;
  std::shared_ptr<AutomationRoot> root_;
};

}  // namespace recorder::capture::element::testing
