#pragma once

// The language and appearance the user chose, as preferences and commands
// name them.

#include <string_view>

#include "json/read.hpp"

namespace recorder::settings {

enum class AppLanguage { system, en, de, fr, es, it };
enum class Appearance { system, light, dark };

std::string_view name_of(AppLanguage language);
std::string_view name_of(Appearance appearance);

json::Result<AppLanguage> read_app_language(json::Input& in);
json::Result<Appearance> read_appearance(json::Input& in);

}  // namespace recorder::settings
