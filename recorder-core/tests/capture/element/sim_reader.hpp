#pragma once

// The element reader over the simulated desktop, for the tests of the rules
// that take a reader. Its role mapping is a small stand-in by control type;
// the texts the element description would find (placeholders, labelling
// texts, row texts and the like) come from `extras`, keyed by an element's
// runtime id. The desktop is at scale 1, so points are pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"
#include "recorder/capture/element/reader.hpp"
#include "recorder/capture/element/tree.hpp"
#include "recorder/capture/element/values.hpp"

namespace recorder::capture::element::testing {

namespace desk = platform::desktop;

struct Extras {
  std::optional<std::string> role;  // in place of the control type's
  std::optional<std::string> subrole;
  std::optional<std::string> placeholder;
  std::optional<std::string> file_name;
  std::optional<std::string> title_element_label;
  std::optional<std::string> row_text;
  bool large = false;
  bool editable_ancestor = false;
};

using RuntimeId = std::vector<std::int32_t>;

class SimReader final : public ElementReader {
 public:
  explicit SimReader(desk::SimDesktop& sim) : sim_(sim) {
    auto automation = sim.open_automation({});
    EXPECT_TRUE(automation.ok());
    if (automation.ok()) automation_ = *automation;
  }

  std::map<RuntimeId, Extras> extras;
  // Called before every attribute request.
  std::function<void()> on_request;
  int requests = 0;
  // What describe_element_node was asked and gave: the node's runtime id,
  // the full flag, and a description that owns nothing but stands apart
  // from every other one.
  struct Described {
    RuntimeId node;
    bool full = false;
    std::shared_ptr<const ElementFacts> description;
  };
  std::vector<Described> described;

  const std::shared_ptr<desk::Automation>& automation() const { return automation_; }

  ElementHandle live(desk::Element e) const { return ElementHandle{std::move(e), automation_, false}; }

  // The element with this runtime id, searched live from the desktop's root.
  ElementHandle find(const RuntimeId& id) const {
    auto root = automation_->root();
    if (!root.ok()) {
      ADD_FAILURE() << "no root";
      return {};
    }
    std::vector<desk::Element> stack{*root};
    while (!stack.empty()) {
      desk::Element e = stack.back();
      stack.pop_back();
      if (runtime_id(e) == id) return live(e);
      auto child = automation_->first_child(e);
      while (child.ok() && *child) {
        stack.push_back(**child);
        child = automation_->next_sibling(**child);
      }
    }
    ADD_FAILURE() << "no element with that runtime id";
    return {};
  }

  ElementHandle window_element(desk::WindowId window, bool cached = false) const {
    auto e = automation_->element_from_window(window, cached);
    if (!e.ok() || !*e) {
      ADD_FAILURE() << "no element of window " << window;
      return {};
    }
    return ElementHandle{**e, automation_, cached};
  }

  std::optional<ElementHandle> element_under_point_of_process(std::uint32_t process, double x, double y) override {
    auto hit = automation_->element_from_point({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    if (!hit.ok() || !*hit) return std::nullopt;
    auto pid = automation_->read(**hit, desk::Property::process_id, desk::Form::current);
    if (!pid.ok()) return std::nullopt;
    auto owner = static_cast<std::uint32_t>(std::get<std::int32_t>(*pid));
    if (owner == sim_.own_process_id() || owner != process) return std::nullopt;
    return live(**hit);
  }

  std::vector<AttributeValue> read_ax_attributes(const ElementHandle& element, AttributeNames names) override {
    ++requests;
    if (on_request) on_request();
    return uia_attribute_values(names, element, class_of(element), *this);
  }

  std::vector<AttributeValue> read_ax_attributes_of_node(const ElementNode& node, AttributeNames names) override {
    if (const auto* app = std::get_if<ApplicationNode>(&node)) {
      ++requests;
      if (on_request) on_request();
      return application_attribute_values(names, app->process, *this);
    }
    ElementHandle element = std::get<ElementHandle>(node);
    if (std::any_of(names.begin(), names.end(),
                    [](std::string_view n) { return n == "AXPosition" || n == "AXSize"; })) {
      element.cached = false;
    }
    return read_ax_attributes(element, names);
  }

  std::optional<Box> element_bounds(const ElementHandle& element) override {
    auto bounds = automation_->read(element.element, desk::Property::bounds, form(element));
    if (!bounds.ok()) return std::nullopt;
    const auto& r = std::get<desk::Rect>(*bounds);
    if (r.width <= 0 || r.height <= 0) return std::nullopt;
    return Box{double(r.x), double(r.y), double(r.width), double(r.height)};
  }
  std::optional<ElementHandle> element_parent(const ElementHandle& element) override {
    auto parent = automation_->parent(element.element);
    if (!parent.ok() || !*parent) return std::nullopt;
    return live(**parent);
  }
  std::vector<ElementHandle> element_children(const ElementHandle& element) override {
    return element::element_children(element);
  }
  std::optional<std::uint8_t> element_toggle_value(const ElementHandle& element) override {
    auto state = automation_->read(element.element, desk::Property::toggle_state, desk::Form::current);
    if (!state.ok()) return std::nullopt;
    switch (std::get<desk::ToggleState>(*state)) {
      case desk::ToggleState::off:
        return 0;
      case desk::ToggleState::on:
        return 1;
      default:
        return std::nullopt;
    }
  }
  std::vector<ElementHandle> application_children(std::uint32_t process) override {
    std::vector<ElementHandle> windows;
    for (const auto& w : sim_.top_level_windows()) {
      if (w.process_id != process || !w.visible) continue;
      auto e = automation_->element_from_window(w.id, false);
      if (e.ok() && *e) windows.push_back(live(**e));
    }
    return windows;
  }

  std::optional<std::string> placeholder(const ElementNode& node) override { return extra(node).placeholder; }
  std::optional<std::string> file_name(const ElementNode& node) override { return extra(node).file_name; }
  std::optional<std::string> title_element_label(const ElementNode& node) override {
    return extra(node).title_element_label;
  }
  bool is_large_static_text(const ElementNode& node, const AttributeValue&, const AttributeValue&) override {
    return extra(node).large;
  }
  bool has_editable_ancestor(const ElementNode& node) override { return extra(node).editable_ancestor; }
  std::optional<std::string> row_label_text(const ElementNode& node) override { return extra(node).row_text; }

  std::shared_ptr<const ElementFacts> describe_element_node(const ElementNode& node, const StopTest&,
                                                            bool full) override {
    auto token = std::make_shared<int>(0);
    std::shared_ptr<const ElementFacts> description(token, nullptr);
    described.push_back({runtime_id_of(node), full, description});
    return description;
  }
  std::optional<std::string> element_node_help(const ElementNode& node) override {
    const auto* element = std::get_if<ElementHandle>(&node);
    if (!element) return std::nullopt;
    auto help = automation_->read(element->element, desk::Property::help_text, desk::Form::current);
    if (!help.ok()) return std::nullopt;
    return std::get<std::string>(*help);
  }

  RuntimeId runtime_id(const desk::Element& e) const {
    auto id = automation_->read(e, desk::Property::runtime_id, desk::Form::current);
    if (!id.ok()) return {};
    return std::get<RuntimeId>(*id);
  }
  RuntimeId runtime_id_of(const ElementNode& node) const {
    const auto* element = std::get_if<ElementHandle>(&node);
    return element ? runtime_id(element->element) : RuntimeId{};
  }

 private:
  static desk::Form form(const ElementHandle& e) { return e.cached ? desk::Form::cached : desk::Form::current; }

  Extras extra(const ElementNode& node) const {
    auto found = extras.find(runtime_id_of(node));
    return found == extras.end() ? Extras{} : found->second;
  }

  // The stand-in role mapping. An unreadable control type leaves the role
  // unknown, so that the walks meet an element without a role.
  ElementClass class_of(const ElementHandle& element) const {
    ElementClass c;
    auto type = automation_->read(element.element, desk::Property::control_type, form(element));
    if (type.ok()) c.controlType = std::get<std::int32_t>(*type);
    if (c.controlType) {
      switch (*c.controlType) {
        case 50000: c.role = "AXButton"; break;
        case 50002: c.role = "AXCheckBox"; break;
        case 50003: c.role = "AXComboBox"; break;
        case 50004: {
          c.role = "AXTextField";
          auto password = automation_->read(element.element, desk::Property::is_password, form(element));
          if (password.ok() && std::get<bool>(*password)) c.subrole = "AXSecureTextField";
          break;
        }
        case 50008: c.role = "AXList"; break;
        case 50009: c.role = "AXMenu"; break;
        case 50010: c.role = "AXMenuBar"; break;
        case 50011: c.role = "AXMenuItem"; break;
        case 50019: c.role = "AXRadioButton"; c.subrole = "AXTabButton"; break;
        case 50020: c.role = "AXStaticText"; break;
        case 50021: c.role = "AXToolbar"; break;
        case 50026: c.role = "AXGroup"; break;
        case 50030: c.role = "AXTextArea"; break;
        case 50032: c.role = "AXWindow"; break;
        case 50033: c.role = "AXGroup"; break;
        default: c.role = "AXUnknown"; break;
      }
    }
    auto found = extras.find(runtime_id(element.element));
    if (found != extras.end()) {
      if (found->second.role) c.role = found->second.role;
      if (found->second.subrole) c.subrole = found->second.subrole;
    }
    return c;
  }

  desk::SimDesktop& sim_;
  std::shared_ptr<desk::Automation> automation_;
};

// A test on a simulated desktop under a fake clock, read through the reader.
class SimReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_clock_for_tests(clock_); }
  void TearDown() override {
    reader_.reset();
    sim_.reset();
    platform::set_clock_for_tests(nullptr);
  }
  // A new desktop from the scenario, with a reader without extras.
  void load(const std::string& scenario) {
    reader_.reset();
    auto sim = desk::SimDesktop::from_scenario_text(scenario);
    ASSERT_TRUE(sim.ok()) << sim.error().message;
    sim_ = std::move(*sim);
    reader_ = std::make_unique<SimReader>(*sim_);
  }

  std::shared_ptr<platform::FakeClock> clock_ = std::make_shared<platform::FakeClock>();
  std::unique_ptr<desk::SimDesktop> sim_;
  std::unique_ptr<SimReader> reader_;
};

}  // namespace recorder::capture::element::testing
