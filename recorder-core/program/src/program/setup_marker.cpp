#include "recorder/program/setup_marker.hpp"

#include <fcntl.h>

#include <string>
#include <system_error>

#include "platform/system/files.hpp"
#include "platform/system/system.hpp"

namespace recorder::startup {

namespace fs = std::filesystem;

std::optional<fs::path> setup_marker_path(std::string_view identifier) {
  if (!platform::system::installed()) return std::nullopt;
  const std::string folder = platform::system::get().app_data_folder(std::string(identifier));
  if (folder.empty()) return std::nullopt;
  return fs::path(folder) / "setup-under-way";
}

bool setup_under_way(std::string_view identifier) {
  auto path = setup_marker_path(identifier);
  if (!path) return false;
  std::error_code ec;
  (void)fs::symlink_status(*path, ec);
  return !ec;
}

void mark_setup_under_way(std::string_view identifier) {
  auto path = setup_marker_path(identifier);
  if (!path) return;
  auto& files = platform::system::files();
  // The data folder is the user's alone, and so is what lies in it.
  if (files.create_folders(path->parent_path())) return;
  (void)files.protect_folder(path->parent_path());
  std::error_code ec;
  int fd = files.open(*path, O_WRONLY | O_CREAT, ec);
  if (fd >= 0) (void)files.close(fd);
}

void clear_setup_marker(std::string_view identifier) {
  auto path = setup_marker_path(identifier);
  if (!path) return;
  std::error_code ec;
  fs::remove(*path, ec);
}

}  // namespace recorder::startup
