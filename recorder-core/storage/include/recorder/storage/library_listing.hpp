#pragma once

// The read side of a library folder as the guide library sees it: every
// guide folder described for the Library window with its cover's address,
// and the search by title and step text. Nothing here writes a guide folder
// or fails: what cannot be read shows in the result.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "recorder/records/manifest/display.hpp"
#include "recorder/records/manifest/links.hpp"
#include "recorder/storage/guide_steps.hpp"

namespace recorder::storage {

struct ListedGuide {
  std::string id;
  std::string title;
  std::uint64_t steps = 0;
  std::uint64_t startedAt = 0;
  std::uint64_t savedAt = 0;
  std::optional<std::string> cover;
  bool unreadable = false;
  std::optional<std::string> collection;
  bool runsHere = false;
  std::optional<manifest::Translated> translation;
  bool operator==(const ListedGuide&) const = default;
};

struct StepHit {
  std::uint64_t number = 0;
  std::string title;
  bool operator==(const StepHit&) const = default;
};

struct FolderHit {
  std::string id;
  std::optional<StepHit> step;
  bool operator==(const FolderHit&) const = default;
};

// The limit of a collection's name wherever the store reads or writes one.
inline constexpr std::size_t kCollectionLimit = 64;

// One list per folder, in the folders' order, each newest save first (equal
// times by id). Renews the listing tables of the picture registry. Each
// guide is read from a cache while its manifest file stays the same file
// with the same size and times; the search shares the cache.
std::vector<std::vector<ListedGuide>> list_folder_guides(const std::vector<std::filesystem::path>& libraries);

// The guide folders of the store that `listed` (its listing) leaves out
// and the Library still shows as guides that cannot be read: those whose
// lock is held (a save or import under way) and those without a manifest,
// and under its own id a guide set aside by a save that did not finish and
// not put back (`set_aside_guide_id`). Each has its id, `unreadable`, and
// as `savedAt` its manifest's time or 0.
std::vector<ListedGuide> unlisted_guide_folders(const std::filesystem::path& library,
                                                const std::vector<ListedGuide>& listed);

// What a library's view counts: its guide folders, readable or not, and
// the collections its readable guides carry (each once, unsorted). Served
// from the listing's cache; the picture registry is not touched.
struct FolderSummary {
  std::uint64_t guides = 0;
  std::vector<std::string> collections;
};
FolderSummary summarize_folder_guides(const std::filesystem::path& library);

// Hits in the folder's listing order; a query that is blank once trimmed
// reads nothing.
std::vector<FolderHit> search_folder_guides(const std::filesystem::path& library, std::string_view query);

// Drops the whole cache, or one guide's entry, so the next listing reads
// the manifests again.
void forget_library_listing();
void forget_listed_guide(const std::filesystem::path& library, std::string_view id);

// How long a guide folder must have stood unchanged before a listing
// trusts its times to say that no lock file came and the cover frame is
// still there, and asks no more. Tests shorten it.
void set_folder_settling_time(std::chrono::nanoseconds settling);

// Where the listing keeps a record of each store folder's guides, so that a
// new start reads again only the manifests that changed; none keeps no
// record. The program names a folder of its own data.
void keep_listing_records_in(std::optional<std::filesystem::path> folder);
// Returns once every record asked for so far is written (or given up).
void wait_for_listing_records();
// A guide's cover at the list's size, made from its frame file once and
// kept beside the records (made afresh, and nothing kept, without a record
// folder); none when the frame cannot be read or needs no shrinking.
std::optional<std::string> list_size_cover(const std::filesystem::path& library, std::string_view guide_id,
                                           const std::filesystem::path& frame);
// Makes the guide's cover at the list's size and keeps it, as a save or an
// import does, so that the Library's first look at the guide finds it
// ready rather than decoding a whole frame. Nothing without a record
// folder or for a guide that shows no cover.
void keep_list_size_cover_of(const std::filesystem::path& library, std::string_view guide_id);
// Removes the guide's kept small cover, as its folder is deleted. Those of
// guides whose folders went otherwise go when the store's record is next
// written.
void forget_list_size_cover(const std::filesystem::path& library, std::string_view guide_id);

// The fields in their declared order, absent values as null; the library
// command puts its `library` in front.
json::Ordered listed_guide_json(const ListedGuide& guide);
// `step` is null or {"number", "title"}.
json::Ordered folder_hit_json(const FolderHit& hit);

// ------------------------------------------------------ one guide read

// A guide read whole for export: every step masked and present, or none.
struct ReadGuide {
  std::string title;
  std::vector<std::pair<GuideStep, StepExtras>> steps;
  // Beside each step: the repair stored for its seq.
  std::vector<std::optional<json::Value>> repairs;
  std::optional<std::string> collection;
  std::optional<manifest::System> system;
  bool zoomEnabled = true;
};

using StepRepair = std::pair<std::uint64_t, json::Value>;

std::optional<ReadGuide> read_folder_guide(const std::filesystem::path& library, std::string_view id,
                                           const StepNamingCalls& naming = program_step_naming());
// (seq, repair object) of every stored step that has both; empty when the
// bytes have no list of steps.
std::vector<StepRepair> read_manifest_steps(std::string_view bytes);
// True when the frame is a covered variant exactly when a mark was drawn
// by hand.
bool step_masking_consistent(const GuideStep& step);
// The 1-based positions of the steps never masked or masked inconsistently.
std::vector<std::uint64_t> unredacted_step_numbers(std::span<const std::pair<GuideStep, StepExtras>> steps);

// The top-level "collection" of a manifest tree when it is a string that
// clips to something.
std::optional<std::string> manifest_collection(const json::Value& tree);

}  // namespace recorder::storage
