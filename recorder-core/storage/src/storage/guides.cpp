#include "recorder/storage/guides.hpp"

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "listing.hpp"
#include "platform/clock.hpp"
#include "platform/system/files.hpp"
#include "recorder/records/storage/atomic.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/edits.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/probe.hpp"
#include "recorder/storage/recording_folder.hpp"

namespace recorder::storage {
namespace {

using platform::system::files;

bool something_at(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::filesystem::path staging_path(const std::filesystem::path& library) {
  return library / (std::string(kStagingPrefix) + new_random_id());
}

std::string first_line_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// When a process began, in clock ticks since the boot (the 22nd field of its
// stat line, after the name in parentheses); empty when it is gone.
std::string process_start(pid_t pid) {
  const std::string stat = first_line_of("/proc/" + std::to_string(pid) + "/stat");
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return {};
  std::istringstream fields(stat.substr(name_end + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) return field;
  }
  return {};
}

// Who stages: this boot of this computer, this process and when it began.
// A process id alone comes round again; with its start it names one run.
std::string staging_owner() {
  const std::string boot = first_line_of("/proc/sys/kernel/random/boot_id");
  const std::string start = process_start(::getpid());
  if (boot.empty() || start.empty()) return {};
  return boot + " " + std::to_string(::getpid()) + " " + start;
}

// Whether the owner is known to run or known to be gone: only a process of
// this computer since its boot is known either way. A staging of another
// computer sharing the folder is never taken for a kill's leftover.
enum class Writer { unknown, running, gone };
Writer writer_of(std::string_view owner) {
  std::istringstream fields{std::string(owner)};
  std::string boot, pid, start;
  if (!(fields >> boot >> pid >> start)) return Writer::unknown;
  if (boot != first_line_of("/proc/sys/kernel/random/boot_id")) return Writer::unknown;
  char* end = nullptr;
  const long number = std::strtol(pid.c_str(), &end, 10);
  if (end == pid.c_str() || *end != '\0' || number <= 0) return Writer::unknown;
  return process_start(static_cast<pid_t>(number)) == start ? Writer::running : Writer::gone;
}

// What the notes in a staging folder tell: a guide set aside by a replace
// (its id), and who staged it.
struct StagingNote {
  bool backup = false;
  std::string id;
  std::string owner;
};
StagingNote read_staging_note(const std::filesystem::path& folder) {
  StagingNote note;
  std::string marker;
  const bool marked = !files().read_file(folder / std::string(kReplacedMarker), marker);
  const auto line_end = marker.find('\n');
  note.id = marker.substr(0, line_end);
  note.backup = marked && is_id(note.id);
  if (note.backup && line_end != std::string::npos) note.owner = marker.substr(line_end + 1);
  if (!note.backup) note.owner = first_line_of(folder / std::string(kStagedByFile));
  return note;
}

// A guide being replaced goes aside under a staging name. It first notes
// its own id inside, so that a start after a kill between the two renames
// can tell the backup from an import's staging and put it back, and who set
// it aside, so that a folder library shared with others can tell a kill's
// leftover from a replace under way.
std::error_code set_guide_aside(const std::filesystem::path& target, const std::filesystem::path& backup) {
  struct stat st {};
  // Only into a real folder of ours: never through a link named like one.
  const bool folder = ::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  const std::string note = name_as_text(target.filename()) + "\n" + staging_owner();
  if (folder)
    if (auto error = write_file_atomically(target, kReplacedMarker, note)) return error;
  if (auto error = files().move_folder(target, backup)) {
    if (folder) (void)files().remove(target / std::string(kReplacedMarker));
    return error;
  }
  return {};
}

// Moved first, the note taken out after: a kill in between leaves a guide
// with a stray note, never a backup without one.
std::error_code put_guide_back(const std::filesystem::path& backup, const std::filesystem::path& target) {
  if (auto error = files().move_folder(backup, target)) return error;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) (void)files().remove(target / std::string(kReplacedMarker));
  return {};
}

StorageError input(StorageKind kind, std::errc code, std::string_view sentence) {
  return storage_error(kind, code, std::string(sentence));
}

// A folder on its way out: marked first, so that a deletion stopped half
// way leaves nothing that looks like a recording to bring back.
void discard_quietly(const std::filesystem::path& folder) {
  mark_manifest_discarded(folder);
  (void)files().remove_all(folder);
}

StoredStatus write_and_flush_manifest(const std::filesystem::path& folder, std::string_view bytes) {
  if (auto error = write_file_atomically(folder, kManifestFile, bytes))
    return storage_error(StorageKind::StepsNotSaved, error);
  // The new manifest is in place already; a failed flush is still reported.
  if (auto error = flush_folder(folder)) return storage_error(StorageKind::StepsNotSaved, error);
  return stored_ok();
}

StoredStatus rewrite_guide(const std::filesystem::path& library, std::string_view id,
                           const std::function<std::optional<std::string>(std::string_view)>& edit) {
  auto read = read_guide_manifest(library, id);
  if (!read) return read.error();
  auto edited = edit(read->second);
  if (!edited) return input(StorageKind::StepsNotSaved, std::errc::illegal_byte_sequence, kManifestUnread);
  return write_and_flush_manifest(read->first, *edited);
}

}  // namespace

Stored<std::string> recording_id_of_folder(const std::filesystem::path& recordings,
                                           const std::filesystem::path& folder) {
  if (folder.has_filename() && same_path(folder.parent_path(), recordings)) {
    std::string id = name_as_text(folder.filename());
    if (is_id(id)) return id;
  }
  return input(StorageKind::ScreenshotNotSaved, std::errc::invalid_argument, kNotRecordingFolder);
}

void mark_manifest_discarded(const std::filesystem::path& folder) {
  struct stat st {};
  // A link named like a folder of ours is left alone: what it points at is not ours.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::string bytes;
  if (!files().read_file(folder / kManifestFile, bytes))
    if (auto edited = with_end_discarded(bytes))
      if (!write_file_atomically(folder, kManifestFile, *edited)) return;
  (void)files().remove(folder / kManifestFile);
}

Stored<std::pair<std::filesystem::path, std::string>> read_guide_manifest(const std::filesystem::path& library,
                                                                          std::string_view id) {
  auto folder = folder_for_id(library, id);
  if (!folder) return input(StorageKind::StepsNotSaved, std::errc::no_such_file_or_directory, kNoSuchGuide);
  std::string bytes;
  if (auto error = files().read_file(*folder / kManifestFile, bytes))
    return storage_error(StorageKind::StepsNotSaved, error);
  return std::pair{*folder, std::move(bytes)};
}

std::size_t settle_staged_guides(const std::filesystem::path& library, std::int64_t least_age_seconds) {
  auto listing = detail::list_folder(library);
  if (listing.error) return 0;
  const std::int64_t now_ms = platform::clock().now_ms();
  std::size_t restored = 0;
  for (const auto& entry : listing.entries) {
    if (!detail::is_real_folder(entry) || !entry.text.starts_with(kStagingPrefix)) continue;
    if (!is_id(std::string_view(entry.text).substr(kStagingPrefix.size()))) continue;
    struct stat st {};
    if (::lstat(entry.path.c_str(), &st) != 0) continue;
    std::int64_t written_ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    std::int64_t age_ms = now_ms - written_ms;
    const StagingNote note = read_staging_note(entry.path);
    const std::string& id = note.id;
    // One whose writer is known to be gone is settled now, whatever its age.
    if (age_ms < least_age_seconds * 1000 && age_ms >= 0 && writer_of(note.owner) != Writer::gone) continue;
    if (!note.backup) {
      // An import's or a copy's staging: never complete without its rename.
      (void)files().remove_all(entry.path);
      continue;
    }
    const std::filesystem::path target = library / id;
    if (something_at(target)) {
      // Its successor is in place: the replace had only its clean-up left.
      discard_quietly(entry.path);
      continue;
    }
    FolderProbe state = probe_folder_manifest(entry.path);
    if (std::holds_alternative<probe::NoManifest>(state) || std::holds_alternative<probe::Discarded>(state)) {
      // Marked for deletion already: its successor was in place once.
      (void)files().remove_all(entry.path);
      continue;
    }
    if (!put_guide_back(entry.path, target)) ++restored;
  }
  return restored;
}

void sweep_stale_staging(const std::filesystem::path& library) { (void)settle_staged_guides(library, kStaleStagingSeconds); }

std::optional<std::string> set_aside_guide_id(const std::filesystem::path& library, std::string_view staging_name) {
  if (!staging_name.starts_with(kStagingPrefix) || !is_id(staging_name.substr(kStagingPrefix.size())))
    return std::nullopt;
  const std::filesystem::path folder = library / std::string(staging_name);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  StagingNote note = read_staging_note(folder);
  // A replace under way here, or one whose successor is in place and that
  // has only its clean-up left, hides nothing.
  if (!note.backup || writer_of(note.owner) == Writer::running || something_at(library / note.id)) return std::nullopt;
  FolderProbe state = probe_folder_manifest(folder);
  if (std::holds_alternative<probe::NoManifest>(state) || std::holds_alternative<probe::Discarded>(state))
    return std::nullopt;
  return std::move(note.id);
}

Stored<FrameList> read_frame_files(const std::filesystem::path& folder) {
  auto listing = detail::list_folder(folder);
  if (listing.error) return storage_error(StorageKind::ScreenshotNotSaved, listing.error);
  FrameList frames;
  for (const auto& entry : listing.entries) {
    if (!is_frame_name(entry.text) || !detail::is_plain_file(entry)) continue;
    std::string bytes;
    if (auto error = files().read_file(entry.path, bytes)) return storage_error(StorageKind::ScreenshotNotSaved, error);
    frames.emplace_back(entry.text, std::move(bytes));
  }
  return frames;
}

Stored<std::string> copy_recording_into_guide_folder(const std::filesystem::path& library, const FrameList& frames,
                                                     std::string_view manifest_bytes,
                                                     const std::optional<ReplaceRequest>& replace) {
  if (auto error = make_folder_private(library)) return storage_error(StorageKind::FolderNotCreated, error);
  sweep_stale_staging(library);
  std::filesystem::path staging = staging_path(library);
  auto fail = [&](StorageError error) -> Stored<std::string> {
    (void)files().remove_all(staging);
    return error;
  };
  if (auto error = make_folder_private(staging)) return fail(storage_error(StorageKind::FolderNotCreated, error));
  if (auto error = write_file_atomically(staging, kStagedByFile, staging_owner()))
    return fail(storage_error(StorageKind::FolderNotCreated, error));
  for (const auto& [name, bytes] : frames) {
    if (!is_frame_name(name)) return fail(input(StorageKind::ScreenshotNotSaved, std::errc::invalid_argument, kNotFrameName));
    if (auto error = write_file_atomically(staging, name, bytes))
      return fail(storage_error(StorageKind::ScreenshotNotSaved, error));
  }
  if (auto error = write_file_atomically(staging, kManifestFile, manifest_bytes))
    return fail(storage_error(StorageKind::StepsNotSaved, error));
  if (auto error = flush_folder(staging)) return fail(storage_error(StorageKind::StepsNotSaved, error));

  bool wanted = replace && is_id(replace->id);
  std::string id = wanted ? replace->id : new_random_id();
  std::filesystem::path target = library / id;
  // In place, a guide no longer needs the note of who staged it.
  auto settled = [](const std::filesystem::path& guide) { (void)files().remove(guide / std::string(kStagedByFile)); };
  if (!something_at(target)) {
    if (auto error = files().move_folder(staging, target)) return fail(storage_error(StorageKind::ScreenshotNotSaved, error));
    settled(target);
    return id;
  }
  if (wanted && replace->replace) {
    std::filesystem::path backup = staging_path(library);
    if (auto error = set_guide_aside(target, backup)) return fail(storage_error(StorageKind::ScreenshotNotSaved, error));
    if (auto error = files().move_folder(staging, target)) {
      (void)put_guide_back(backup, target);
      return fail(storage_error(StorageKind::ScreenshotNotSaved, error));
    }
    settled(target);
    discard_quietly(backup);
    return id;
  }
  // An existing guide is never overwritten unless asked.
  std::string second = new_random_id();
  if (auto error = files().move_folder(staging, library / second))
    return fail(storage_error(StorageKind::ScreenshotNotSaved, error));
  settled(library / second);
  return second;
}

Stored<std::string> store_guide_folder_from_frames(const std::filesystem::path& library, const FramesBySeq& frames,
                                                   std::string_view manifest_bytes,
                                                   const std::optional<ReplaceRequest>& replace) {
  FrameList named;
  named.reserve(frames.size());
  for (const auto& [seq, bytes] : frames) named.emplace_back(plain_frame_name(seq), bytes);
  return copy_recording_into_guide_folder(library, named, manifest_bytes, replace);
}

Stored<std::string> write_guide_folder(const std::filesystem::path& recordings, const std::filesystem::path& recording,
                                       const std::filesystem::path& library,
                                       const std::optional<std::string>& target_id) {
  auto id = recording_id_of_folder(recordings, recording);
  if (!id) return id.error();
  if (target_id) {
    if (!is_id(*target_id))
      return input(StorageKind::FolderNotCreated, std::errc::invalid_argument, kNoSuchGuide);
    id = *target_id;
  }
  if (auto error = make_folder_private(library)) return storage_error(StorageKind::FolderNotCreated, error);
  std::filesystem::path target = library / *id;
  std::optional<std::filesystem::path> backup;
  if (something_at(target)) {
    backup = staging_path(library);
    if (auto error = set_guide_aside(target, *backup)) return storage_error(StorageKind::ScreenshotNotSaved, error);
  }
  auto restore_backup = [&] {
    if (backup) (void)put_guide_back(*backup, target);
  };

  auto moved = files().move_folder(recording, target);
  if (!moved) {
    if (auto error = make_folder_private(target)) {
      (void)files().move_folder(target, recording);
      restore_backup();
      return storage_error(StorageKind::FolderNotCreated, error);
    }
    if (backup) discard_quietly(*backup);
    return *id;
  }
  if (moved != std::errc::cross_device_link) {
    restore_backup();
    return storage_error(StorageKind::ScreenshotNotSaved, moved);
  }

  // Another file system: copy through a staging folder instead.
  std::string bytes;
  if (auto error = files().read_file(recording / kManifestFile, bytes)) {
    restore_backup();
    return storage_error(StorageKind::StepsNotSaved, error);
  }
  auto frames = read_frame_files(recording);
  if (!frames) {
    restore_backup();
    return frames.error();
  }
  auto copied = copy_recording_into_guide_folder(library, *frames, bytes, ReplaceRequest{*id, false});
  if (!copied) {
    restore_backup();
    return copied.error();
  }
  discard_quietly(recording);
  if (backup) discard_quietly(*backup);
  return copied;
}

StoredStatus append_recording_to_guide(const std::filesystem::path& recording, const manifest::Manifest& manifest,
                                       const std::filesystem::path& library, std::string_view id) {
  auto read = read_guide_manifest(library, id);
  if (!read) return read.error();
  const std::filesystem::path& guide = read->first;
  auto merged = merge_recording_into_manifest(read->second, manifest);
  if (!merged) return input(StorageKind::StepsNotSaved, std::errc::illegal_byte_sequence, kManifestUnread);

  std::vector<std::filesystem::path> written;
  auto undo = [&](StorageError error) -> StoredStatus {
    for (const auto& path : written) (void)files().remove(path);
    return error;
  };
  for (const auto& [from, to] : merged->renames) {
    if (!is_frame_name(from) || !is_plain_frame_name(to) || something_at(guide / to))
      return undo(input(StorageKind::ScreenshotNotSaved, std::errc::invalid_argument, kNotFrameGuideTakes));
    std::string bytes;
    if (auto error = files().read_file(recording / from, bytes))
      return undo(storage_error(StorageKind::ScreenshotNotSaved, error));
    if (auto error = write_file_atomically(guide, to, bytes))
      return undo(storage_error(StorageKind::ScreenshotNotSaved, error));
    written.push_back(guide / to);
  }
  if (auto error = write_file_atomically(guide, kManifestFile, merged->bytes))
    return undo(storage_error(StorageKind::StepsNotSaved, error));
  // The manifest names the new frames now: they stay even when the flush fails.
  if (auto error = flush_folder(guide)) return storage_error(StorageKind::StepsNotSaved, error);
  return stored_ok();
}

Stored<std::filesystem::path> copy_guide_into_recording(const std::filesystem::path& library, std::string_view id,
                                                        const std::filesystem::path& recordings) {
  auto guide = folder_for_id(library, id);
  if (!guide) return input(StorageKind::FolderNotCreated, std::errc::no_such_file_or_directory, kNoSuchGuide);
  if (auto error = make_folder_private(recordings)) return storage_error(StorageKind::FolderNotCreated, error);
  std::filesystem::path target = recordings / std::string(id);
  if (something_at(target)) return input(StorageKind::FolderNotCreated, std::errc::file_exists, kRecordingOnHand);
  std::string bytes;
  if (auto error = files().read_file(*guide / kManifestFile, bytes)) return storage_error(StorageKind::StepsNotSaved, error);
  auto frames = read_frame_files(*guide);
  if (!frames) return frames.error();

  if (auto error = make_folder_private(target)) return storage_error(StorageKind::FolderNotCreated, error);
  // Held until the manifest is in place and flushed: a sweep meanwhile
  // would take the half-made copy for a leftover without a manifest.
  auto lock = lock_folder(target / kLockFile);
  if (!lock)
    return storage_error(StorageKind::FolderNotCreated, std::make_error_code(std::errc::resource_unavailable_try_again));
  auto fail = [&](StorageError error) -> Stored<std::filesystem::path> {
    (void)files().remove_all(target);
    return error;
  };
  for (const auto& [name, frame] : *frames)
    if (auto error = write_file_atomically(target, name, frame))
      return fail(storage_error(StorageKind::ScreenshotNotSaved, error));
  if (auto error = write_file_atomically(target, kManifestFile, bytes))
    return fail(storage_error(StorageKind::StepsNotSaved, error));
  if (auto error = flush_folder(target)) return fail(storage_error(StorageKind::StepsNotSaved, error));
  return target;
}

Stored<std::string> duplicate_guide_folder(const std::filesystem::path& library, std::string_view id,
                                           const std::optional<std::string>& title) {
  auto read = read_guide_manifest(library, id);
  if (!read) return read.error();
  auto renamed = with_manifest_title(read->second, title);
  if (!renamed) return input(StorageKind::StepsNotSaved, std::errc::illegal_byte_sequence, kManifestUnread);
  auto frames = read_frame_files(read->first);
  if (!frames) return frames.error();
  return copy_recording_into_guide_folder(library, *frames, *renamed, std::nullopt);
}

StoredStatus delete_guide_folder(const std::filesystem::path& library, std::string_view id) {
  if (!is_id(id)) return stored_ok();
  const auto gone = [](const std::filesystem::path& folder) -> StoredStatus {
    mark_manifest_discarded(folder);
    auto error = files().remove_all(folder);
    if (error && error != std::errc::no_such_file_or_directory)
      return storage_error(StorageKind::ScreenshotsNotDeleted, error);
    return stored_ok();
  };
  if (auto folder = folder_for_id(library, id))
    if (auto failed = gone(*folder); !failed) return failed;
  // The guide as the Library showed it may be one set aside by a save that
  // never finished and not put back, or an older copy of it may be: a
  // deleted guide takes them along, or they would come back.
  for (const auto& entry : detail::list_folder(library).entries)
    if (auto aside = set_aside_guide_id(library, entry.text); aside && *aside == id)
      if (auto failed = gone(entry.path); !failed) return failed;
  forget_list_size_cover(library, id);
  return stored_ok();
}

void discard_recording_folder(const std::filesystem::path& recordings, const std::filesystem::path& folder) {
  if (!recording_id_of_folder(recordings, folder)) return;
  discard_quietly(folder);
}

StoredStatus set_guide_title(const std::filesystem::path& library, std::string_view id,
                             const std::optional<std::string>& title) {
  return rewrite_guide(library, id, [&](std::string_view bytes) { return with_manifest_title(bytes, title); });
}

StoredStatus store_guide_collection(const std::filesystem::path& library, std::string_view id,
                                    const std::optional<std::string>& name) {
  return rewrite_guide(library, id, [&](std::string_view bytes) { return with_manifest_collection(bytes, name); });
}

StoredStatus set_guide_step_repair(const std::filesystem::path& library, std::string_view id, std::uint64_t seq,
                                   const json::Value& repair) {
  return rewrite_guide(library, id, [&](std::string_view bytes) { return with_step_repair(bytes, seq, repair); });
}

Stored<bool> add_guide_manifest_uids(const std::filesystem::path& library, std::string_view id) {
  auto read = read_guide_manifest(library, id);
  if (!read) return read.error();
  auto edited = with_missing_uids(read->second, {});
  if (!edited) return false;
  auto written = write_and_flush_manifest(read->first, *edited);
  if (!written) return written.error();
  return true;
}

}  // namespace recorder::storage
