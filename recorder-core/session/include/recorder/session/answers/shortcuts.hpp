#pragma once

// What the Settings page receives about the two global shortcuts: their
// states, record first, and the refusal of a change as its bare name.

#include <string>

#include "json/value.hpp"
#include "recorder/program/session_service.hpp"

namespace recorder::answers {

// {"record":{"keys":…,"registered":…},"pause":{…}}; the answer of
// `shortcuts` and of an accepted `set_shortcut`.
json::Ordered build_shortcut_states(const session::ShortcutStates& states);
std::string write_shortcut_states_json(const session::ShortcutStates& states);

// "\"theOtherOne\"": the refusal of `set_shortcut`, a JSON string.
std::string shortcut_refusal_name(session::ShortcutRefusal refusal);

}  // namespace recorder::answers
