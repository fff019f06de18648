#pragma once

// What state a recording or guide folder is in, and the sweep that removes
// recording folders nobody holds and nothing in them is worth keeping.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <variant>

#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/storage/error.hpp"

namespace recorder::storage {

namespace probe {
struct Locked {};
struct NoManifest {};
struct Discarded {};
struct Readable {
  manifest::Manifest manifest;
};
struct Unreadable {
  manifest::ManifestFault reason;
};
}  // namespace probe

using FolderProbe = std::variant<probe::Locked, probe::NoManifest, probe::Discarded, probe::Readable, probe::Unreadable>;

// Never fails: a folder in a state that cannot be read is Locked or
// Unreadable, so nothing uncertain is ever taken for a leftover.
FolderProbe probe_folder_manifest(const std::filesystem::path& folder);
// The same; when Readable, `tree` is also given the tree the manifest was
// read from, which holds the members the record leaves out.
FolderProbe probe_folder_manifest(const std::filesystem::path& folder, json::Value& tree);

// Deletes every id-named real folder of `root` whose probe is NoManifest or
// Discarded, leaving `keep` alone without probing it. Goes on past failures
// and reports the first as StorageError 6; a missing root gives 0.
Stored<std::size_t> sweep_leftover_recordings(const std::filesystem::path& root,
                                              const std::optional<std::filesystem::path>& keep = std::nullopt);

}  // namespace recorder::storage
