#include "recorder/system/presence.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace recorder::system {

bool app_is_present(std::string_view key, const CaptureServices& capture) {
  if (key == kTaskBarKey) return true;
  // A packaged app's id, or a desktop-entry id: present while the system
  // knows its entry.
  const bool no_path = key.find_first_of("\\/") == std::string_view::npos;
  if ((key.find('!') != std::string_view::npos && key.find('\\') == std::string_view::npos) ||
      (no_path && key.size() > 8 && key.ends_with(".desktop"))) {
    return capture.shell_item_display_name(key).has_value();
  }
  // A NUL would end the path early and test some other file.
  if (key.empty() || key.find('\0') != std::string_view::npos) return false;
  std::error_code error;
  auto status = std::filesystem::status(std::filesystem::path(key), error);
  return !error && std::filesystem::is_regular_file(status);
}

bool process_has_visible_window(ProcessId process, std::string_view key, const InspectionServices& inspection) {
  if (key == kTaskBarKey) return false;
  auto processes = inspection.list_app_windows();
  return std::find(processes.begin(), processes.end(), process) != processes.end();
}

capture::GrabFailure check_capture_hresult(const GrabError& error, const CaptureServices& capture) {
  return capture.capture_failure_text(error.code.value_or(0));
}

}  // namespace recorder::system
