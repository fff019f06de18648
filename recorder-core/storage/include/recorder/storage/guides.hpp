#pragma once

// Guide folders: a reviewed recording made into one, guides built through a
// staging folder, append, copy back for review, duplicate, delete, and the
// rewrites of one value of a guide's manifest.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/storage/error.hpp"

namespace recorder::storage {

using FrameList = std::vector<std::pair<std::string, std::string>>;          // (file name, bytes)
using FramesBySeq = std::vector<std::pair<std::uint64_t, std::string>>;      // (step number, bytes)

struct ReplaceRequest {
  std::string id;
  bool replace = false;
};

// The sentences of failures that have no system error of their own.
inline constexpr std::string_view kNoSuchGuide = "no such guide";
inline constexpr std::string_view kRecordingOnHand = "a recording of that id is on hand already";
inline constexpr std::string_view kNotRecordingFolder = "not a recording's folder";
inline constexpr std::string_view kNotFrameName = "not a frame's name";
inline constexpr std::string_view kNotFrameGuideTakes = "not a frame the guide can take";
inline constexpr std::string_view kManifestUnread = "the guide's manifest could not be read";

inline constexpr std::string_view kStagingPrefix = ".incoming-";
// Inside a guide set aside while it is replaced: the guide's id, so the
// backup can be told from an import's staging after a kill.
inline constexpr std::string_view kReplacedMarker = ".replaced-guide";
// Inside a staging folder, and after the id in the note above: who stages
// it (this computer's boot, the process and its start), so that the next
// start can tell a kill's leftover from another program's work under way.
inline constexpr std::string_view kStagedByFile = ".staged-by";
// A staging folder this old (or from the future) is a crash's leftover.
inline constexpr std::int64_t kStaleStagingSeconds = 3600;

// The recording's folder becomes the guide folder named by its id, or by
// `target_id` when given; a guide folder of that name is replaced.
Stored<std::string> write_guide_folder(const std::filesystem::path& recordings, const std::filesystem::path& recording,
                                       const std::filesystem::path& library,
                                       const std::optional<std::string>& target_id = std::nullopt);
Stored<std::string> copy_recording_into_guide_folder(const std::filesystem::path& library, const FrameList& frames,
                                                     std::string_view manifest_bytes,
                                                     const std::optional<ReplaceRequest>& replace);
Stored<std::string> store_guide_folder_from_frames(const std::filesystem::path& library, const FramesBySeq& frames,
                                                   std::string_view manifest_bytes,
                                                   const std::optional<ReplaceRequest>& replace);
Stored<FrameList> read_frame_files(const std::filesystem::path& folder);
StoredStatus append_recording_to_guide(const std::filesystem::path& recording, const manifest::Manifest& manifest,
                                       const std::filesystem::path& library, std::string_view id);
Stored<std::filesystem::path> copy_guide_into_recording(const std::filesystem::path& library, std::string_view id,
                                                        const std::filesystem::path& recordings);
Stored<std::string> duplicate_guide_folder(const std::filesystem::path& library, std::string_view id,
                                           const std::optional<std::string>& title);
StoredStatus delete_guide_folder(const std::filesystem::path& library, std::string_view id);
void discard_recording_folder(const std::filesystem::path& recordings, const std::filesystem::path& folder);
Stored<std::string> recording_id_of_folder(const std::filesystem::path& recordings, const std::filesystem::path& folder);
// Rewrites the manifest with the end discarded, or removes it; a link is
// left alone. Reports nothing.
void mark_manifest_discarded(const std::filesystem::path& folder);
Stored<std::pair<std::filesystem::path, std::string>> read_guide_manifest(const std::filesystem::path& library,
                                                                          std::string_view id);

StoredStatus set_guide_title(const std::filesystem::path& library, std::string_view id,
                             const std::optional<std::string>& title);
StoredStatus store_guide_collection(const std::filesystem::path& library, std::string_view id,
                                    const std::optional<std::string>& name);
StoredStatus set_guide_step_repair(const std::filesystem::path& library, std::string_view id, std::uint64_t seq,
                                   const json::Value& repair);
// False when every step and after entry had a uid already (nothing written).
Stored<bool> add_guide_manifest_uids(const std::filesystem::path& library, std::string_view id);

// Settles every staging folder at least `least_age_seconds` old (or from the
// future; the clock seam's time), and at once one whose writer ran on this
// computer and is gone: a guide set aside by a replace that never
// finished is put back under its id unless its successor is in place (then
// it goes), and an import's staging is removed. Gives how many came back.
std::size_t settle_staged_guides(const std::filesystem::path& library, std::int64_t least_age_seconds);
// The same for folders older than an hour, as the next copy into the
// library does: another program may be staging there right now; one left
// by a process of this computer that is gone is settled at once.
void sweep_stale_staging(const std::filesystem::path& library);
// The id of the guide that the staging folder `staging_name` of the library
// holds when it is a guide set aside by a replace that did not finish and
// that no process of this computer is still at: its successor is not in
// place, and its move back did not happen yet (its writer may be at work on
// another computer sharing the folder) or failed. None for anything else.
std::optional<std::string> set_aside_guide_id(const std::filesystem::path& library, std::string_view staging_name);

}  // namespace recorder::storage
