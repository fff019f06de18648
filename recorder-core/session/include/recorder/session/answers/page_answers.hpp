#pragma once

// The small answers, channel messages and event payloads the pages read by
// their exact member and enumeration names: the help view, the list of
// never-recorded apps, the four panel and session payloads, and the names
// of the enumerations that travel alone.
//
// Every writer gives the message form: compact, members in declared order,
// every member written (null when absent, [] when empty), enumerations as
// their names, floats in their shortest form (40.0) and null when not
// finite. Writing cannot fail.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/print.hpp"
#include "json/value.hpp"

namespace recorder::answers {

// --------------------------------------------------------- enumerations

// Which of the product family's two recorders this program is.
enum class FamilyApp { tavor, vorsel };
enum class SenderAvailability { ready, notConnected, unavailable };
// What the privacy-pane card shows.
enum class PaneMoment { switchOn, asking, quitAndReopen, stuck };
enum class UpdatePhase { idle, checking, upToDate, available, downloading, installing, failed, checkFailed };
enum class UpdateReason { recording, review, upload, run, network, unverified, notReplaced, diskFull };

std::string_view name_of(FamilyApp app);
std::string_view name_of(SenderAvailability availability);
// `switchOn` is written "switch", the page's name for it.
std::string_view name_of(PaneMoment moment);
std::string_view name_of(UpdatePhase phase);
std::string_view name_of(UpdateReason reason);

// A command whose whole answer is one enumeration value answers the bare
// name as a JSON string: "gone", never {"gone":null}.
inline std::string name_json(std::string_view name) { return json::message_text(json::Ordered(std::string(name))); }

template <class E>
std::string enum_answer_json(E value) {
  return name_json(name_of(value));
}

// ------------------------------------------------------------ records

struct FeedbackSender {
  SenderAvailability availability = SenderAvailability::unavailable;
  std::optional<std::string> replyTo;
  bool asksReplyTo = false;
  bool operator==(const FeedbackSender&) const = default;
};

// The answer of help_view.
struct HelpView {
  // None when the application declares no family app.
  std::optional<FamilyApp> app;
  FeedbackSender sender;
  std::string supportEmail;
  std::string details;
  bool operator==(const HelpView&) const = default;
};

struct AppListEntry {
  std::string bundle;
  std::string name;
  std::optional<std::string> icon;
  bool operator==(const AppListEntry&) const = default;
};

// The answer of the never-recorded app commands.
struct AppListView {
  std::vector<AppListEntry> apps;
  bool operator==(const AppListView&) const = default;
};

// panel://steps, to every window.
struct StepsPanelState {
  bool open = false;
  bool operator==(const StepsPanelState&) const = default;
};

// session://review, to every window: the step to show, none for no step in
// particular.
struct ReviewAt {
  std::optional<std::uint64_t> at;
  bool operator==(const ReviewAt&) const = default;
};

// session://countdown, to every window.
struct Countdown {
  std::uint64_t ms = 0;
  bool operator==(const Countdown&) const = default;
};

// panel://pane-card, to the pane-card window only.
struct PaneCard {
  std::string name;
  PaneMoment moment = PaneMoment::switchOn;
  bool operator==(const PaneCard&) const = default;
};

json::Ordered build_message(const FeedbackSender& sender);
json::Ordered build_message(const HelpView& view);
json::Ordered build_message(const AppListEntry& entry);
json::Ordered build_message(const AppListView& view);
json::Ordered build_message(const StepsPanelState& state);
json::Ordered build_message(const ReviewAt& at);
json::Ordered build_message(const Countdown& countdown);
json::Ordered build_message(const PaneCard& card);

// The compact text of any record of the answer writers.
template <class T>
std::string message_json(const T& record) {
  return json::message_text(build_message(record));
}

}  // namespace recorder::answers
