#include "vorsel/settings_sections.hpp"

#include <string>
#include <vector>

#include "vorsel/context.hpp"

namespace vorsel {

std::string_view settings_sections_text() {
  return R"({
  "sections": {
    "general": "open at login, the outline, crash reports",
    "recording": "the shortcuts, the recording bar, shortcut steps, the apps never recorded",
    "redaction": "a masking switch per kind of personal information",
    "library": "where the guides live on this computer",
    "ai": "the AI provider, key and model",
    "permissions": "the system permissions for screen recording and accessibility",
    "help": "contacting support, the app details"
  }
})";
}

recorder::system::SettingsService& settings_service() {
  static recorder::system::SettingsService service{std::string(kIdentifier), std::string(settings_sections_text())};
  return service;
}

std::span<const std::string> app_window_labels() {
  static const std::vector<std::string> labels = {"library", "viewer"};
  return labels;
}

}  // namespace vorsel
