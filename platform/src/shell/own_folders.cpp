#include <sys/stat.h>

#include <filesystem>

#include "platform/shell/shell.hpp"

namespace platform::shell {

namespace {

// A folder as it is on disk now: links and ".." resolved. A folder that does
// not exist yet keeps its spelling, with "." and ".." taken out.
std::string resolved(const std::string& path) {
  std::error_code ec;
  auto real = std::filesystem::weakly_canonical(path, ec);
  if (ec) return std::filesystem::path(path).lexically_normal().string();
  return real.string();
}

bool inside(const std::string& path, std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (path == folder) return true;
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

void OwnFolders::add(const std::string& folder) {
  // "/" would make every path the program's own.
  std::string normal = std::filesystem::path(folder).lexically_normal().string();
  if (normal.empty() || normal[0] != '/' || normal.find_first_not_of('/') == std::string::npos) return;
  std::lock_guard lock(mutex_);
  folders_.push_back(std::move(normal));
}

bool OwnFolders::empty() const {
  std::lock_guard lock(mutex_);
  return folders_.empty();
}

Result<std::string> OwnFolders::folder_to_open(const std::string& path) const {
  if (path.empty() || path[0] != '/') return Error{"only absolute paths are opened"};
  std::error_code ec;
  auto real = std::filesystem::canonical(path, ec);
  if (ec) return Error{"there is nothing at " + path};
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return Error{"there is nothing at " + path};
  std::string target = real.string();
  if (S_ISREG(st.st_mode)) {
    target = real.parent_path().string();
  } else if (!S_ISDIR(st.st_mode)) {
    return Error{"only folders and files are opened"};
  }
  std::lock_guard lock(mutex_);
  for (const auto& folder : folders_) {
    // Checked on the file itself, so a file linked from an own folder to
    // one elsewhere does not open that other folder.
    if (inside(real.string(), resolved(folder))) return target;
  }
  return Error{path + " is not in a folder of the program's own"};
}

}  // namespace platform::shell
