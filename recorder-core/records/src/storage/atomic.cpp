#include "recorder/records/storage/atomic.hpp"

#include <sys/stat.h>

#include "platform/system/files.hpp"
#include "platform/system/system.hpp"
#include "recorder/records/storage/folders.hpp"

namespace recorder::storage {

std::error_code write_file_through(const std::filesystem::path& temporary, const std::filesystem::path& target,
                                   std::string_view bytes, bool flush_folder_after,
                                   const std::function<bool()>& still_wanted) {
  auto& files = platform::system::files();
  std::error_code error;
  int fd = create_private_file(temporary, Creation::replace, error);
  if (fd >= 0) {
    error = files.write_all(fd, bytes);
    if (!error) error = files.flush(fd);
    auto closed = files.close(fd);
    if (!error) error = closed;
  }
  if (!error && still_wanted && !still_wanted()) error = std::make_error_code(std::errc::operation_canceled);
  if (!error) error = files.rename(temporary, target);
  if (error) {
    // Only a file of ours goes: whatever else sits under the name stays.
    struct stat st {};
    if (::lstat(temporary.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)files.remove(temporary);
    return error;
  }
  if (flush_folder_after) return files.flush_folder(target.parent_path());
  return {};
}

std::error_code write_file_atomically(const std::filesystem::path& folder, std::string_view name,
                                      std::string_view bytes) {
  std::string temporary_name = ".";
  temporary_name += name;
  temporary_name += ".part";
  return write_file_through(folder / temporary_name, folder / std::string(name), bytes, false);
}

std::error_code flush_folder(const std::filesystem::path& folder) { return platform::system::files().flush_folder(folder); }

}  // namespace recorder::storage
