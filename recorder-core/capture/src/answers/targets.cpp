#include "recorder/capture/answers/targets.hpp"

#include "json/build.hpp"
#include "json/print.hpp"
#include "recorder/records/words/kept.hpp"

namespace recorder::answers {
namespace {

using json::Ordered;

template <class T>
Ordered list(const std::vector<T>& entries) {
  return json::list_of<Ordered>(entries, [](const T& entry) { return build_message(entry); });
}

}  // namespace

Ordered build_message(const DisplayEntry& entry) {
  Ordered object = Ordered::object();
  object["key"] = entry.key;
  object["name"] = entry.name;
  object["sub"] = json::or_null<Ordered>(entry.sub);
  object["place"] = records::build_json<Ordered>(entry.place);
  return object;
}

Ordered build_message(const AppEntry& entry) {
  Ordered object = Ordered::object();
  object["pid"] = entry.pid;
  object["name"] = entry.name;
  object["icon"] = json::or_null<Ordered>(entry.icon);
  return object;
}

Ordered build_message(const WindowEntry& entry) {
  Ordered object = Ordered::object();
  object["id"] = entry.id;
  object["pid"] = entry.pid;
  object["app"] = entry.app;
  object["title"] = json::or_null<Ordered>(entry.title);
  return object;
}

Ordered build_message(const RecordingTargets& targets) {
  Ordered object = Ordered::object();
  object["displays"] = list(targets.displays);
  object["apps"] = list(targets.apps);
  object["windows"] = list(targets.windows);
  return object;
}

Ordered build_message(const CurrentTarget& target) {
  Ordered object = Ordered::object();
  object["kind"] = std::string(capture::name_of(target.kind));
  object["name"] = json::or_null<Ordered>(target.name);
  object["sub"] = json::or_null<Ordered>(target.sub);
  object["displays"] = target.displays;
  object["display"] = json::or_null<Ordered>(target.display);
  object["app"] = json::or_null<Ordered>(target.app);
  object["pid"] = json::or_null<Ordered>(target.pid);
  object["window"] = json::or_null<Ordered>(target.window);
  object["icon"] = json::or_null<Ordered>(target.icon);
  object["unready"] = json::or_null<Ordered>(target.unready);
  object["screenOnly"] = target.screenOnly;
  return object;
}

std::string write_recording_targets_json(const RecordingTargets& targets) {
  return json::message_text(build_message(targets));
}

std::string write_current_target_json(const CurrentTarget& target) { return json::message_text(build_message(target)); }

Ordered build_chosen_display(const ChosenDisplay& display) {
  Ordered object = Ordered::object();
  object["identity"] = display.identity;
  return object;
}

Ordered build_chosen_app(const ChosenApp& app) {
  Ordered object = Ordered::object();
  if (app.bundle) object["bundle"] = *app.bundle;
  object["name"] = app.name;
  return object;
}

const std::string& target_problem_text(TargetProblem problem) {
  static words::KeptWord texts[] = {
      words::KeptWord("capture.displayNotConnected"), words::KeptWord("capture.noApp"),
      words::KeptWord("capture.appNotOpen"),          words::KeptWord("capture.noWindow"),
      words::KeptWord("capture.windowClosed"),
  };
  return texts[static_cast<std::size_t>(problem)].text();
}

const std::string& run_in_the_way_text() {
  static words::KeptWord text("capture.runInTheWay");
  return text.text();
}

}  // namespace recorder::answers
