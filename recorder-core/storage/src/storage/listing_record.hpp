#pragma once

// What the cache knows of a store folder's guides, kept on disk so that a
// new start, or a listing after the cache was dropped, reads again only the
// manifests that changed since. Each guide is trusted only while its
// manifest's stamp is the one written down, as in memory; and a guide is
// written down only once its manifest's change time had settled when it
// was read, so that a rewrite inside the file system's time step cannot pass
// for the same file. The record belongs to this machine (the stamps name
// its devices), so a folder library shared with another computer keeps one
// record on each side. Anything wrong with the file counts as no record.

#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recorder/storage/library_listing.hpp"

namespace recorder::storage::listing_record {

struct StepTextsView {
  std::string_view title;
  std::string_view folded_title;
  // Meant only while `described`.
  std::string_view folded_description;
  bool described = false;
};

// Steps one at a time; `bad` once the bytes hold no whole step where one
// was due.
struct StepTextsCursor {
  std::string_view rest;
  bool bad = false;
  bool text(std::string_view& out) {
    std::uint32_t n = 0;
    if (rest.size() < 4) return !(bad = true);
    std::memcpy(&n, rest.data(), 4);
    rest.remove_prefix(4);
    if (rest.size() < n) return !(bad = true);
    out = rest.substr(0, n);
    rest.remove_prefix(n);
    return true;
  }
  bool flag(bool& out) {
    if (rest.empty() || static_cast<unsigned char>(rest[0]) > 1) return !(bad = true);
    out = rest[0] == '\1';
    rest.remove_prefix(1);
    return true;
  }
  bool next(StepTextsView& step) {
    if (rest.empty() || bad) return false;
    bool folded = false;
    if (!text(step.title) || !flag(folded)) return false;
    step.folded_title = step.title;
    if (folded && !text(step.folded_title)) return false;
    if (!flag(step.described)) return false;
    step.folded_description = {};
    return !step.described || text(step.folded_description);
  }
};

struct ManifestStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const ManifestStamp&) const = default;
};

struct CachedGuide {
  ManifestStamp stamp;
  bool readable = false;
  // The title is the start time's: made again as read, in the zone of the
  // day, not as it was written down.
  bool dated_title = false;
  // A discarded recording: no guide, but nothing to read again either.
  bool discarded = false;
  ListedGuide row;
  std::optional<std::string> cover_frame;
  std::string folded_title;
  std::string step_texts;
  std::uint64_t step_count = 0;
};

inline constexpr std::string_view kCoversFolder = "covers";
inline constexpr std::string_view kCoverMagic = "QVCOVER ";

std::mutex& record_folder_mutex();
// Where the records are kept: the program's folder unless tests named one.
std::optional<std::filesystem::path>& record_folder();
std::optional<std::filesystem::path> kept_record_folder();
std::string store_hash(const std::filesystem::path& library);
std::optional<std::filesystem::path> record_path_of(const std::filesystem::path& library);
void write_private_file(const std::filesystem::path& path, std::string_view bytes);

// The store's guides as its record holds them; none when there is no
// record or anything in it is wrong.
std::vector<std::shared_ptr<const CachedGuide>> read_listing_record(const std::filesystem::path& library);

// Writes run off the listing's thread, one at a time; of several asked for
// one store, only the latest is written.
struct RecordWrites {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t running = 0;
  std::map<std::string, std::uint64_t> latest;  // by record path
  std::uint64_t next = 0;
  std::mutex write_mutex;
};
RecordWrites& record_writes();

// Writes the record of `guides` off the calling thread; `ids` are the
// store's guide folders, sorted, whose kept covers stay.
void write_listing_record(const std::filesystem::path& library,
                          std::vector<std::shared_ptr<const CachedGuide>> guides, std::vector<std::string> ids);

}  // namespace recorder::storage::listing_record
