#pragma once

// A step's fix: the control the run's user pointed out when the run could
// not find the step's own, and the clicks that opened the way to it. The
// fix is written as the step's `repair` object and stored in the guide, so
// that the next run of the guide finds the control.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/result.hpp"
#include "json/value.hpp"
#include "recorder/storage/guide_steps.hpp"
#include "recorder/storage/system/guide_pictures.hpp"

namespace recorder::runs {

struct JourneyPayload;

// How many clicks on the way a fix keeps, and the words for what a click
// opened.
struct RevealClicks {
  std::vector<std::string> opens;
  std::uint64_t maxSteps = 0;
};

inline constexpr std::string_view kRevealClicksUnread = "the contract of a fix's clicks on the way reads";
inline constexpr std::string_view kRevealClicksMaxSteps = "the contract says how many clicks a fix keeps";
inline constexpr std::string_view kRevealClicksOpens = "the contract lists what a click opens";

// The record of a contract text, or the message its stop gives.
json::Result<RevealClicks> read_reveal_clicks(std::string_view text);
// The embedded contract, read once; a broken text stops the program.
const RevealClicks& read_reveal_clicks_contract();

// The picked control as a recorded step describes its element.
using PickedControl = storage::GuideElement;

// A click on the way to the control and the word for what it opened.
struct RevealClick {
  PickedControl control;
  std::string opens;
  bool operator==(const RevealClick&) const = default;
};

std::optional<json::Value> write_fix_target(const PickedControl& control);
std::optional<json::Value> write_reveal_entry(const RevealClick& click);
// The repair object; none when the picked control cannot be written.
std::optional<json::Value> write_step_repair(const PickedControl& picked, const std::vector<RevealClick>& reveal);

// Where a run's fixes go.
class RepairSink {
 public:
  virtual ~RepairSink() = default;
  // Whether the fix was stored.
  virtual bool record(std::string_view guide_id, const JourneyPayload& step, const PickedControl& picked,
                      const std::vector<RevealClick>& reveal) const = 0;
};

// The sink of a run of the library guide `guide_id` under `store`: a fix
// of another guide stores nothing.
std::shared_ptr<const RepairSink> library_repair_sink(std::filesystem::path store, std::string guide_id);

// The guide source the sink stores through (its pictures serve the run
// card too).
std::shared_ptr<const system::RunGuideSource> library_guide_source(const std::filesystem::path& store,
                                                                   const std::string& guide_id,
                                                                   const std::vector<std::optional<std::string>>& pictures);

}  // namespace recorder::runs
