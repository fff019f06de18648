#include "recorder/storage/pending.hpp"

#include <sys/stat.h>

#include "listing.hpp"
#include "platform/system/files.hpp"
#include "platform/system/system.hpp"
#include "recorder/records/storage/atomic.hpp"
#include "recorder/records/storage/folders.hpp"

namespace recorder::storage {

// ------------------------------------------- temporaries outside our folders

namespace {

using platform::system::files;

std::optional<std::filesystem::path> pending_folder() {
  // Without the system's seam (a tool, a test of a writer) nothing is noted.
  if (!platform::system::installed()) return std::nullopt;
  auto base = app_data_dir();
  if (!base) return std::nullopt;
  return *base / kPendingFolder;
}

// Only a plain file goes: a link or a folder under the name is not ours.
void remove_if_plain_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)files().remove(path);
}

}  // namespace

PendingTemporary::PendingTemporary(std::filesystem::path temporary) : temporary_(std::move(temporary)) {
  auto folder = pending_folder();
  if (!folder || make_folder_private(*folder)) return;
  std::string name = new_random_id();
  // The path's own bytes: a name that is not UTF-8 is noted as it is.
  if (!write_file_atomically(*folder, name, temporary_.native())) note_ = *folder / name;
}

PendingTemporary::~PendingTemporary() {
  remove_if_plain_file(temporary_);
  if (note_) (void)files().remove(*note_);
}

std::size_t remove_pending_temporaries() {
  auto folder = pending_folder();
  if (!folder) return 0;
  auto listing = detail::list_folder(*folder);
  if (listing.error) return 0;
  std::size_t removed = 0;
  for (const auto& entry : listing.entries) {
    if (!detail::is_plain_file(entry) || !is_id(entry.text)) continue;
    std::string noted;
    if (files().read_file(entry.path, noted)) continue;
    const std::filesystem::path temporary(noted);
    // A note names a temporary of ours, "….part"; anything else is left.
    if (temporary.is_absolute() && noted.ends_with(".part")) {
      struct stat st {};
      if (::lstat(temporary.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !files().remove(temporary)) ++removed;
    }
    (void)files().remove(entry.path);
  }
  return removed;
}

}  // namespace recorder::storage
