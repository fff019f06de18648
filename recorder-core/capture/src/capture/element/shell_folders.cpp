#include "recorder/capture/element/shell_folders.hpp"

#include "platform/system/system.hpp"

namespace recorder::capture::element {

platform::Result<std::string> apps_folder_path() {
  if (!platform::system::installed()) return platform::Error{"no system is installed"};
  return platform::system::get().installed_apps_folder();
}

platform::Result<std::string> program_files_item() {
  if (!platform::system::installed()) return platform::Error{"no system is installed"};
  return platform::system::get().program_files_folder();
}

}  // namespace recorder::capture::element
