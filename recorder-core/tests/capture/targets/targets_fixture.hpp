#pragma once

// The chosen target over a simulated desktop, a temporary data folder, a
// session that says whether a recording is under way, and the events sent.

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "recorder/capture/targets/chosen.hpp"
#include "recorder/program/capture_side.hpp"
#include "system/sim_scenario.hpp"
#include "testkit/testkit.hpp"

namespace recorder::capture::targets::testing {

struct FakeSession final : session::CaptureSide {
  bool under_way = false;
  bool paused_now = false;
  Readiness latch;
  int generations = 0;
  bool recording_under_way() const override { return under_way; }
  bool paused() const override { return paused_now; }
  Readiness read_readiness_latch() override {
    Readiness read = latch;
    latch.asked = false;
    return read;
  }
  void bump_session_generation() override { ++generations; }
};

struct TargetsFixture {
  explicit TargetsFixture(std::string_view scenario) : desk(capture::testing::sim_of(scenario)) {}

  std::filesystem::path file() const { return temp.path() / "data" / "target.json"; }
  std::string file_text() const { return text_of(file()); }
  static std::string text_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write_file(std::string_view text) const {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }

  std::unique_ptr<platform::desktop::SimDesktop> desk;
  testkit::TempFolder temp;
  FakeSession session;
  bool allowed = true;
  bool resolvable = true;
  bool throwing = false;
  std::vector<std::string> events;
  Targets targets{Targets::Around{
      .desktop = [this]() -> Desktop& {
        if (throwing) throw std::runtime_error("the desktop went away");
        return *desk;
      },
      .file = [this]() -> std::optional<std::filesystem::path> {
        if (!resolvable) return std::nullopt;
        return file();
      },
      .emit_all = [this](const std::string& event,
                         const json::Value& payload) { events.push_back(event + " " + payload.dump()); },
      .window_capture_allowed = [this] { return allowed; },
      .session = [this]() -> session::CaptureSide& { return session; },
  }};
};

}  // namespace recorder::capture::targets::testing
