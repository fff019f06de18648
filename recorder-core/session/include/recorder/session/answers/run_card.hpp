#pragma once

// The guided run's card as the run-card page asks for it with run_card:
// one object of 25 members in declared order, or null while no run is
// under way. The run keeps the card; this is only its written form.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "recorder/records/marks.hpp"

namespace recorder::answers {

using records::PctRect;
using records::Rect;

enum class RunPhase { loading, looking, showing, notFound, closed, away, absent, told, waiting, done, problem };
enum class RunProblem {
  notConnected,
  keyRefused,
  notAllowed,
  notFound,
  notRunnable,
  recordedElsewhere,
  unreachable,
  unreadable,
};

std::string_view name_of(RunPhase phase);
std::string_view name_of(RunProblem problem);

// The space the card may use: its size and the strips along its edges it
// must leave free.
struct CardArea {
  double width = 0;
  double height = 0;
  double top = 0;
  double bottom = 0;
  double left = 0;
  double right = 0;
  bool operator==(const CardArea&) const = default;
};

struct RunCard {
  RunPhase phase = RunPhase::loading;
  std::string guide;
  // None while no step is current.
  std::optional<std::uint64_t> step;
  std::uint64_t steps = 0;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> app;
  bool typing = false;
  bool back = false;
  bool paused = false;
  std::optional<std::string> shot;
  std::optional<RunProblem> problem;
  std::optional<Rect> target;
  std::optional<Rect> menu;
  std::optional<CardArea> area;
  bool already = false;
  std::optional<std::string> appIcon;
  std::vector<Rect> lookAlikes;
  bool picking = false;
  std::optional<PctRect> shotRect;
  // The click on the step's picture, x then y, in percent of the picture.
  std::optional<std::array<double, 2>> shotClick;
  std::optional<std::string> reveal;
  std::vector<std::string> keys;
  std::vector<std::string> keysHeld;
  bool keysDone = false;
  // The window the ringed control lies in, which the card keeps off when
  // there is room beside it.
  std::optional<Rect> window;
  bool operator==(const RunCard&) const = default;
};

json::Ordered build_message(const CardArea& area);
json::Ordered build_message(const RunCard& card);

// The answer of run_card: the card, or null for none.
json::Ordered build_run_card(const std::optional<RunCard>& card);
std::string write_run_card_json(const std::optional<RunCard>& card);

}  // namespace recorder::answers
