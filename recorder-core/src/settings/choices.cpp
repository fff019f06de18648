#include "recorder/settings/choices.hpp"

namespace recorder::settings {
namespace {

constexpr std::string_view kLanguageNames[] = {"system", "en", "de", "fr", "es", "it"};
constexpr std::string_view kAppearanceNames[] = {"system", "light", "dark"};
constexpr json::Names kLanguages{kLanguageNames};
constexpr json::Names kAppearances{kAppearanceNames};

}  // namespace

std::string_view name_of(AppLanguage language) { return kLanguageNames[static_cast<std::size_t>(language)]; }
std::string_view name_of(Appearance appearance) { return kAppearanceNames[static_cast<std::size_t>(appearance)]; }

json::Result<AppLanguage> read_app_language(json::Input& in) {
  return json::read_enum<AppLanguage, kLanguages>(in);
}

json::Result<Appearance> read_appearance(json::Input& in) { return json::read_enum<Appearance, kAppearances>(in); }

}  // namespace recorder::settings
