#include "recorder/storage/guide_shelf.hpp"

#include <variant>

#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/probe.hpp"
#include "recorder/storage/titles.hpp"

namespace recorder::storage {
namespace {

using Probe = manifest::GuideShelf::Probe;

Probe probe_of(Probe::Outcome outcome) {
  Probe probe;
  probe.outcome = outcome;
  return probe;
}

json::Failure failure_of(const StorageError& error) { return json::Failure{error.describe()}; }

class StorageShelf final : public manifest::GuideShelf {
 public:
  std::optional<std::filesystem::path> folder_for_id(const std::filesystem::path& library,
                                                     std::string_view id) override {
    return storage::folder_for_id(library, id);
  }

  Probe probe_folder_manifest(const std::filesystem::path& folder) override {
    FolderProbe found = storage::probe_folder_manifest(folder);
    if (std::holds_alternative<probe::Locked>(found)) return probe_of(Probe::Outcome::locked);
    if (std::holds_alternative<probe::NoManifest>(found)) return probe_of(Probe::Outcome::noManifest);
    if (std::holds_alternative<probe::Discarded>(found)) return probe_of(Probe::Outcome::discarded);
    if (auto* unreadable = std::get_if<probe::Unreadable>(&found)) {
      Probe probe = probe_of(Probe::Outcome::unreadable);
      probe.fault = unreadable->reason;
      return probe;
    }
    // Only the record is read from a probe; the copy rereads the stored text.
    Probe probe = probe_of(Probe::Outcome::read);
    probe.manifest = manifest::StoredManifest{std::move(std::get<probe::Readable>(found).manifest), {}};
    return probe;
  }

  json::Result<std::string> read_guide_manifest(const std::filesystem::path& library, std::string_view id) override {
    auto read = storage::read_guide_manifest(library, id);
    if (!read) {
      if (read.error().source.sentence == kNoSuchGuide) return json::Failure{std::string(kNoSuchGuide)};
      return failure_of(read.error());
    }
    return std::move(read.value().second);
  }

  json::Result<std::string> copy_recording_into_guide_folder(const std::filesystem::path& library,
                                                             const std::filesystem::path& source,
                                                             const std::string& manifest_text) override {
    auto frames = read_frame_files(source);
    if (!frames) return failure_of(frames.error());
    auto copied = storage::copy_recording_into_guide_folder(library, *frames, manifest_text, std::nullopt);
    if (!copied) return failure_of(copied.error());
    return std::move(copied.value());
  }

  std::string default_recording_title(std::uint64_t started_at) override {
    return storage::default_recording_title(started_at);
  }
};

}  // namespace

manifest::GuideShelf& guide_shelf() {
  static StorageShelf shelf;
  return shelf;
}

}  // namespace recorder::storage
