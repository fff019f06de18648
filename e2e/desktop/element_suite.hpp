#pragma once

// The set-up the element tests on the fixture share: the X11 desktop, a
// capture gate that says a recording runs, the fixture app with its
// accessibility bridge answering, and the lookup and click of one of its
// controls as a user would make them.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "harness.hpp"
#include "platform/x11/desktop.hpp"
#include "recorder/capture/element/workers.hpp"
#include "x_client.hpp"

namespace e2e::desktop {

inline constexpr std::uint64_t kElementGeneration = 3;

class RecordingGate final : public recorder::capture::element::CaptureGate {
 public:
  std::uint64_t capture_generation() const override { return kElementGeneration; }
  bool capture_running() const override { return true; }
  bool guided_run_active() const override { return false; }
};

class ElementSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Installed once for the program: every suite of it meets the same one.
    if (!platform::desktop::installed()) {
      ASSERT_TRUE(platform::desktop::install(platform::desktop::x11::make_x11_desktop()));
    }
    recorder::capture::element::set_capture_gate(std::make_shared<RecordingGate>());
    fixture_ = Fixture::start().release();
    ASSERT_NE(fixture_, nullptr);
    ASSERT_NE(fixture_->window("main"), 0u);
    // The fixture's app registers with the accessibility bus within a
    // second or so: wait until its toolbar answers.
    ASSERT_TRUE(eventually(
        [] {
          auto found = at("tool-save");
          return found && found->facts && found->facts->label == "Save File";
        },
        15s));
  }
  static void TearDownTestSuite() {
    delete fixture_;
    fixture_ = nullptr;
    recorder::capture::element::set_capture_gate(nullptr);
  }

  static std::optional<recorder::capture::element::ElementLookup> at(const std::string& control) {
    auto where = fixture_->where(control);
    if (!where) return std::nullopt;
    return recorder::capture::element::look_up_element(where->x + where->width / 2.0,
                                                       where->y + where->height / 2.0, false, 0, kElementGeneration);
  }
  static void click(const std::string& control) {
    auto where = fixture_->where(control);
    ASSERT_TRUE(where) << control;
    e2e::XClient client;
    client.click(where->x + where->width / 2, where->y + where->height / 2);
    client.sync();
  }

  static inline Fixture* fixture_ = nullptr;
};

}  // namespace e2e::desktop
