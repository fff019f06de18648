#pragma once

// The language preference meeting the process language: the start-up read
// that settles it, the view the Settings page shows, and the change of the
// preference, which takes effect at the next start.

#include <optional>
#include <string_view>

#include "platform/result.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/settings/preferences.hpp"

namespace recorder::words {

// Settles the process language from preferences.json, read directly (the
// defaults when it is missing or does not read). Start-up calls it before
// the plug-ins are registered.
UiLanguage settle_process_language_from_preferences(std::string_view identifier);

// The cached preference, the locale's language read now, and this
// process's language (English while it is not settled); settles nothing.
LanguageView effective_app_language();

// Stores the choice, or says why preferences.json could not be written.
// Nothing in the running process changes language.
platform::Result<LanguageView, settings::WriteFailure> set_app_language(std::string_view identifier,
                                                                        AppLanguage chosen);

}  // namespace recorder::words
