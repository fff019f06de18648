#include "vorsel/settings_sections.hpp"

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

}  // namespace vorsel
