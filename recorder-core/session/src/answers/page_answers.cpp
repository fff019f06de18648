#include "recorder/session/answers/page_answers.hpp"

#include <array>

#include "json/build.hpp"

namespace recorder::answers {
namespace {

using json::Ordered;

constexpr std::array<std::string_view, 2> kFamilyApps = {"tavor", "vorsel"};
constexpr std::array<std::string_view, 3> kAvailability = {"ready", "notConnected", "unavailable"};
constexpr std::array<std::string_view, 4> kPaneMoments = {"switch", "asking", "quitAndReopen", "stuck"};
constexpr std::array<std::string_view, 8> kUpdatePhases = {"idle",        "checking",   "upToDate", "available",
                                                           "downloading", "installing", "failed",   "checkFailed"};
constexpr std::array<std::string_view, 8> kUpdateReasons = {"recording", "review",     "upload",      "run",
                                                            "network",   "unverified", "notReplaced", "diskFull"};

template <std::size_t N, class E>
std::string_view pick(const std::array<std::string_view, N>& names, E value) {
  return names[static_cast<std::size_t>(value)];
}

Ordered name(std::string_view text) { return Ordered(std::string(text)); }

}  // namespace

std::string_view name_of(FamilyApp app) { return pick(kFamilyApps, app); }
std::string_view name_of(SenderAvailability availability) { return pick(kAvailability, availability); }
std::string_view name_of(PaneMoment moment) { return pick(kPaneMoments, moment); }
std::string_view name_of(UpdatePhase phase) { return pick(kUpdatePhases, phase); }
std::string_view name_of(UpdateReason reason) { return pick(kUpdateReasons, reason); }

Ordered build_message(const FeedbackSender& sender) {
  Ordered object = Ordered::object();
  object["availability"] = name(name_of(sender.availability));
  object["replyTo"] = json::or_null<Ordered>(sender.replyTo);
  object["asksReplyTo"] = sender.asksReplyTo;
  return object;
}

Ordered build_message(const HelpView& view) {
  Ordered object = Ordered::object();
  object["app"] = json::or_null<Ordered>(view.app, [](FamilyApp app) { return name(name_of(app)); });
  object["sender"] = build_message(view.sender);
  object["supportEmail"] = view.supportEmail;
  object["details"] = view.details;
  return object;
}

Ordered build_message(const AppListEntry& entry) {
  Ordered object = Ordered::object();
  object["bundle"] = entry.bundle;
  object["name"] = entry.name;
  object["icon"] = json::or_null<Ordered>(entry.icon);
  return object;
}

Ordered build_message(const AppListView& view) {
  Ordered object = Ordered::object();
  object["apps"] = json::list_of<Ordered>(view.apps, [](const AppListEntry& e) { return build_message(e); });
  return object;
}

Ordered build_message(const StepsPanelState& state) {
  Ordered object = Ordered::object();
  object["open"] = state.open;
  return object;
}

Ordered build_message(const ReviewAt& at) {
  Ordered object = Ordered::object();
  object["at"] = json::or_null<Ordered>(at.at);
  return object;
}

Ordered build_message(const Countdown& countdown) {
  Ordered object = Ordered::object();
  object["ms"] = countdown.ms;
  return object;
}

Ordered build_message(const PaneCard& card) {
  Ordered object = Ordered::object();
  object["name"] = card.name;
  object["moment"] = name(name_of(card.moment));
  return object;
}

}  // namespace recorder::answers
