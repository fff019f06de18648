#include "listing.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "recorder/records/storage/folders.hpp"

namespace recorder::storage::detail {

Listing list_folder(const std::filesystem::path& folder) {
  Listing out;
  std::filesystem::directory_iterator it(folder, out.error);
  if (out.error) return out;
  for (; it != std::filesystem::directory_iterator();) {
    ListedEntry entry;
    entry.path = it->path();
    entry.raw = entry.path.filename().native();
    entry.text = name_as_text(entry.path.filename());
    struct stat st {};
    if (::lstat(entry.path.c_str(), &st) != 0) {
      // Gone since the listing: nothing is there to report on.
      if (errno != ENOENT) entry.error = {errno, std::generic_category()};
      else entry.type = std::filesystem::file_type::not_found;
    } else if (S_ISDIR(st.st_mode)) {
      entry.type = std::filesystem::file_type::directory;
    } else if (S_ISREG(st.st_mode)) {
      entry.type = std::filesystem::file_type::regular;
      entry.size = static_cast<std::uint64_t>(st.st_size);
    } else if (S_ISLNK(st.st_mode)) {
      entry.type = std::filesystem::file_type::symlink;
    } else {
      entry.type = std::filesystem::file_type::unknown;
    }
    out.entries.push_back(std::move(entry));
    std::error_code error;
    it.increment(error);
    if (error) {
      // The rest of the folder cannot be read: one failed entry stands for it.
      ListedEntry failed;
      failed.error = error;
      out.entries.push_back(std::move(failed));
      break;
    }
  }
  return out;
}

}  // namespace recorder::storage::detail
