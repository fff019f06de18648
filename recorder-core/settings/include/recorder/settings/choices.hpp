#pragma once

// The language and appearance the user chose, as preferences and commands
// name them.

#include <string_view>

#include "contracts/language.hpp"
#include "json/read.hpp"

namespace recorder::settings {

// One type for the language preference everywhere: the words code settles
// the process language from the same value.
using AppLanguage = ::contracts::AppLanguage;
using ::contracts::name_of;
using ::contracts::read_app_language;

enum class Appearance { system, light, dark };

std::string_view name_of(Appearance appearance);

json::Result<Appearance> read_appearance(json::Input& in);

}  // namespace recorder::settings
