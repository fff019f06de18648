#pragma once

// What the recorder's commands need of guided runs: the run card, its
// presses and hot areas, and the outline setting.

#include <optional>
#include <string_view>
#include <vector>

#include "json/read.hpp"
#include "json/value.hpp"
#include "recorder/program/command.hpp"
#include "recorder/program/outcome.hpp"
#include "recorder/records/marks.hpp"

namespace recorder::runs {

using dispatch::AppHandle;

// How a guided run began.
enum class RunStart { started, accessibility, recording, running, gone, unsupported };
std::string_view name_of(RunStart start);

// A press on a run card button, or the escape key.
enum class CardPress { back, next, pause, resume, stop, open, pick, close, escape };
std::string_view name_of(CardPress press);
json::Result<CardPress> read_card_press(json::Input& in);

// The run card as the page reads it: its 25 members in order, or null
// when no run is shown.
using RunCardAnswer = json::Ordered;

class Service {
 public:
  virtual ~Service() = default;
  virtual RunStart start_run(AppHandle) { dispatch::unwired(); }
  virtual RunCardAnswer run_card() { dispatch::unwired(); }
  virtual void run_press(AppHandle, CardPress) { dispatch::unwired(); }
  virtual void run_hit_areas(AppHandle, std::vector<records::Rect> /*areas*/, std::optional<records::Rect> /*dock*/,
                             bool /*screenshot*/) {
    dispatch::unwired();
  }
  // Escape while the run holds the one-key shortcut: the run's screenshot
  // closes.
  virtual void close_run_screenshot(AppHandle) { dispatch::unwired(); }
  // Writes outline.json and updates the outline flag.
  virtual void set_outline_shown(AppHandle, bool) { dispatch::unwired(); }
};

}  // namespace recorder::runs
