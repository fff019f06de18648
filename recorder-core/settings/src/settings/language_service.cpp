#include "recorder/settings/language_service.hpp"

#include "recorder/settings/app_language.hpp"
#include "recorder/settings/store.hpp"

namespace recorder::settings {

LanguageView LanguageService::effective_app_language() const {
  return words::write_language_view(words::effective_app_language());
}

Outcome<LanguageView, Failed> LanguageService::set_language_preference(AppLanguage chosen) {
  auto view = words::set_app_language(identifier_, chosen);
  if (!view) return failed_write(view.error());
  return LanguageView(words::write_language_view(*view));
}

}  // namespace recorder::settings
