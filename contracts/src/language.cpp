#include "contracts/language.hpp"

namespace contracts {

namespace {
constexpr std::array<std::string_view, kUiLanguageCount> kCodes = {"en", "de", "fr", "es", "it"};
constexpr std::array<std::string_view, kUiLanguageCount> kEnglishNames = {
    "English", "German", "French", "Spanish", "Italian"};
constexpr std::array<std::string_view, 6> kAppNames = {"system", "en", "de", "fr", "es", "it"};
}  // namespace

const json::Names kAppLanguageNames{kAppNames};

std::string_view code_of(UiLanguage language) { return kCodes[index_of(language)]; }

std::string_view english_name_of(UiLanguage language) { return kEnglishNames[index_of(language)]; }

std::optional<UiLanguage> ui_language_of_code(std::string_view code) {
  for (UiLanguage language : kUiLanguages) {
    if (code_of(language) == code) return language;
  }
  return std::nullopt;
}

std::string_view name_of(AppLanguage language) { return kAppNames[static_cast<std::size_t>(language)]; }

json::Result<AppLanguage> read_app_language(json::Input& in) {
  return json::read_enum<AppLanguage, kAppLanguageNames>(in);
}

std::optional<UiLanguage> chosen_ui_language(AppLanguage language) {
  if (language == AppLanguage::system) return std::nullopt;
  return static_cast<UiLanguage>(static_cast<std::size_t>(language) - 1);
}

}  // namespace contracts
