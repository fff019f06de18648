#include "recorder/settings/app_language.hpp"

#include "recorder/settings/store.hpp"

namespace recorder::words {

UiLanguage settle_process_language_from_preferences(std::string_view identifier) {
  return settle_process_language(settings::read_language_preference(identifier));
}

LanguageView effective_app_language() { return language_view_of(settings::language_setting()); }

platform::Result<LanguageView, settings::WriteFailure> set_app_language(std::string_view identifier,
                                                                        AppLanguage chosen) {
  if (auto stored = settings::set_language_preference(identifier, chosen); !stored) return stored.error();
  return effective_app_language();
}

}  // namespace recorder::words
