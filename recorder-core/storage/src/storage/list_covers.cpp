// The Library's covers at the list's size, kept beside the listing's records.

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/system/files.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/tables/list_picture.hpp"
#include "recorder/storage/library_listing.hpp"
#include "storage/listing_cache.hpp"
#include "storage/listing_record.hpp"

namespace recorder::storage {

using namespace listing_record;
using listing_state::nanoseconds;

namespace {

// The kept cover of one guide of a store, in the records' folder.
std::filesystem::path kept_cover_path(const std::filesystem::path& records, const std::filesystem::path& library,
                                      std::string_view guide_id) {
  return records / kCoversFolder / (store_hash(library) + "-" + std::string(guide_id) + ".webp");
}

}  // namespace

// One file a guide, "<store hash>-<id>.webp" in the records' "covers"
// folder: a line naming the frame file it was made from with that file's
// device, inode, size and modification time, then the small picture. A
// cover whose frame changed, or was replaced, is made again.
std::optional<std::string> list_size_cover(const std::filesystem::path& library, std::string_view guide_id,
                                           const std::filesystem::path& frame) {
  struct stat st {};
  if (::stat(frame.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto folder = kept_record_folder();
  std::optional<std::filesystem::path> kept;
  std::string made_from;
  if (folder && is_id(guide_id)) {
    kept = kept_cover_path(*folder, library, guide_id);
    made_from = std::string(kCoverMagic) + frame.filename().string() + " " + std::to_string(st.st_dev) + " " +
                std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
                std::to_string(nanoseconds(st.st_mtim)) + "\n";
    std::string bytes;
    if (!platform::system::files().read_file(*kept, bytes) && bytes.size() > made_from.size() &&
        std::string_view(bytes).substr(0, made_from.size()) == made_from)
      return bytes.substr(made_from.size());
  }
  std::string bytes;
  if (platform::system::files().read_file(frame, bytes)) return std::nullopt;
  auto small = tables::list_picture_of(bytes);
  if (!small) return std::nullopt;
  if (kept) write_private_file(*kept, made_from + *small);
  return small;
}

void forget_list_size_cover(const std::filesystem::path& library, std::string_view guide_id) {
  const auto folder = kept_record_folder();
  if (!folder || !is_id(guide_id)) return;
  ::unlink(kept_cover_path(*folder, library, guide_id).c_str());
}

}  // namespace recorder::storage
