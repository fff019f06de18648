#include "recorder/session/answers/shortcuts.hpp"

#include "json/print.hpp"
#include "recorder/session/answers/page_answers.hpp"

namespace recorder::answers {
namespace {

json::Ordered build_state(const session::ShortcutState& state) {
  json::Ordered object = json::Ordered::object();
  object["keys"] = state.keys;
  object["registered"] = state.registered;
  return object;
}

}  // namespace

json::Ordered build_shortcut_states(const session::ShortcutStates& states) {
  json::Ordered object = json::Ordered::object();
  object["record"] = build_state(states.record);
  object["pause"] = build_state(states.pause);
  return object;
}

std::string write_shortcut_states_json(const session::ShortcutStates& states) {
  return json::message_text(build_shortcut_states(states));
}

std::string shortcut_refusal_name(session::ShortcutRefusal refusal) { return name_json(session::name_of(refusal)); }

}  // namespace recorder::answers
