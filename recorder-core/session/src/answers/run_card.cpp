#include "recorder/session/answers/run_card.hpp"

#include "json/build.hpp"
#include "json/print.hpp"

namespace recorder::answers {
namespace {

using json::Ordered;

constexpr std::string_view kPhases[] = {"loading", "looking", "showing", "notFound", "closed", "away",
                                        "absent",  "told",    "waiting", "done",     "problem"};
constexpr std::string_view kProblems[] = {"notConnected", "keyRefused",        "notAllowed",  "notFound",
                                          "notRunnable",  "recordedElsewhere", "unreachable", "unreadable"};

Ordered text_value(std::string_view text) { return Ordered(std::string(text)); }

Ordered rect(const Rect& r) { return records::build_json<Ordered>(r); }

}  // namespace

std::string_view name_of(RunPhase phase) { return kPhases[static_cast<std::size_t>(phase)]; }
std::string_view name_of(RunProblem problem) { return kProblems[static_cast<std::size_t>(problem)]; }

Ordered build_message(const CardArea& area) {
  Ordered object = Ordered::object();
  object["width"] = area.width;
  object["height"] = area.height;
  object["top"] = area.top;
  object["bottom"] = area.bottom;
  object["left"] = area.left;
  object["right"] = area.right;
  return object;
}

Ordered build_message(const RunCard& card) {
  Ordered object = Ordered::object();
  object["phase"] = text_value(name_of(card.phase));
  object["guide"] = card.guide;
  object["step"] = json::or_null<Ordered>(card.step);
  object["steps"] = card.steps;
  object["title"] = json::or_null<Ordered>(card.title);
  object["description"] = json::or_null<Ordered>(card.description);
  object["app"] = json::or_null<Ordered>(card.app);
  object["typing"] = card.typing;
  object["back"] = card.back;
  object["paused"] = card.paused;
  object["shot"] = json::or_null<Ordered>(card.shot);
  object["problem"] = json::or_null<Ordered>(card.problem, [](RunProblem p) { return text_value(name_of(p)); });
  object["target"] = json::or_null<Ordered>(card.target, rect);
  object["menu"] = json::or_null<Ordered>(card.menu, rect);
  object["area"] = json::or_null<Ordered>(card.area, [](const CardArea& a) { return build_message(a); });
  object["already"] = card.already;
  object["appIcon"] = json::or_null<Ordered>(card.appIcon);
  object["lookAlikes"] = json::list_of<Ordered>(card.lookAlikes, rect);
  object["picking"] = card.picking;
  object["shotRect"] = json::or_null<Ordered>(card.shotRect, [](const PctRect& r) { return records::build_json<Ordered>(r); });
  object["shotClick"] = json::or_null<Ordered>(card.shotClick, [](const std::array<double, 2>& point) {
    return Ordered::array({point[0], point[1]});
  });
  object["reveal"] = json::or_null<Ordered>(card.reveal);
  object["keys"] = card.keys;
  object["keysHeld"] = card.keysHeld;
  object["keysDone"] = card.keysDone;
  object["window"] = json::or_null<Ordered>(card.window, rect);
  return object;
}

Ordered build_run_card(const std::optional<RunCard>& card) {
  return json::or_null<Ordered>(card, [](const RunCard& c) { return build_message(c); });
}

std::string write_run_card_json(const std::optional<RunCard>& card) { return json::message_text(build_run_card(card)); }

}  // namespace recorder::answers
