#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/system/system.hpp"

namespace platform::system {
namespace {

constexpr std::string_view kDefaultDataDirs = "/usr/local/share:/usr/share";

Result<std::string> existing_folder(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return path;
  return Error{"the folder " + path + " is not there"};
}

}  // namespace

Result<std::string> LinuxSystem::installed_apps_folder() const {
  const char* set = std::getenv("XDG_DATA_DIRS");
  std::string_view dirs = set && *set ? std::string_view(set) : kDefaultDataDirs;
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    // Only absolute folders count, as the desktop's own lookups have it.
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate = std::string(dir);
    if (candidate.back() != '/') candidate += '/';
    candidate += "applications";
    if (existing_folder(candidate)) return candidate;
  }
  return Error{"no folder of $XDG_DATA_DIRS holds an applications folder"};
}

Result<std::string> LinuxSystem::program_files_folder() const { return existing_folder("/opt"); }

Result<std::string> MemorySystem::installed_apps_folder() const {
  if (!apps_folder) return Error{"the system has no folder of installed apps"};
  return *apps_folder;
}

Result<std::string> MemorySystem::program_files_folder() const {
  if (!programs_folder) return Error{"the system has no folder of installed programs"};
  return *programs_folder;
}

}  // namespace platform::system
