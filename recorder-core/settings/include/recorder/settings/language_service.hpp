#pragma once

// The bodies of the language commands behind the settings owner's
// interface; the other settings commands stay with their own owners.

#include <string>

#include "recorder/settings/service.hpp"

namespace recorder::settings {

class LanguageService : public Service {
 public:
  // `identifier` names the folder of preferences.json.
  explicit LanguageService(std::string identifier) : identifier_(std::move(identifier)) {}

  LanguageView effective_app_language() const override;
  // Stores the choice for the next start; Failed when the file could not
  // be written. Nothing in the running process changes language.
  Outcome<LanguageView, Failed> set_language_preference(AppLanguage chosen) override;

 private:
  std::string identifier_;
};

}  // namespace recorder::settings
