#include "vorsel/settings_sections.hpp"

#include <string>
#include <vector>

#include "platform/embed.hpp"
#include "vorsel/context.hpp"

// The sidebar reads the same file, so the check here and the pages agree.
VORSEL_DECLARE_EMBEDDED(settings_sections);

namespace vorsel {

std::string_view settings_sections_text() { return VORSEL_EMBEDDED(settings_sections); }

recorder::system::SettingsService& settings_service() {
  static recorder::system::SettingsService service{std::string(kIdentifier), std::string(settings_sections_text())};
  return service;
}

std::span<const std::string> app_window_labels() {
  static const std::vector<std::string> labels = {"library", "viewer"};
  return labels;
}

}  // namespace vorsel
