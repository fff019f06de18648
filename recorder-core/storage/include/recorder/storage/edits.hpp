#pragma once

// Changes to a guide's manifest bytes. Each goes through the recording
// records and back with the tree it read, so keys this version does not
// know (a guide's collection, a step's uid and repair, anything newer)
// survive every edit. None of them touches the disk.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/value.hpp"
#include "recorder/records/manifest/manifest.hpp"

namespace recorder::storage {

using UidPair = std::pair<std::uint64_t, std::string>;
// (recording frame name, guide frame name).
using FrameRename = std::pair<std::string, std::string>;

struct Merged {
  std::string bytes;
  std::vector<FrameRename> renames;
};

// The one manifest reader, with its version check.
std::variant<manifest::StoredManifest, manifest::ManifestFault> read_manifest_version(std::string_view bytes);

// Appends the recording's steps after every seq the guide uses (its steps,
// their after entries and its removed list); the recording's after entries
// are renumbered after its steps so no seq is taken twice.
std::optional<Merged> merge_recording_into_manifest(std::string_view guide, const manifest::Manifest& recording);
std::optional<std::string> with_manifest_title(std::string_view bytes, const std::optional<std::string>& title);
std::optional<std::string> with_end_discarded(std::string_view bytes);
std::optional<std::string> with_manifest_collection(std::string_view bytes, const std::optional<std::string>& name);
std::optional<std::string> with_step_repair(std::string_view bytes, std::uint64_t seq, const json::Value& repair);
// New bytes only when at least one uid was added.
std::optional<std::string> with_missing_uids(std::string_view bytes, const std::vector<UidPair>& known);
bool ensure_uid(const std::vector<UidPair>& known, json::Value& item);
std::vector<UidPair> manifest_uid_pairs(std::string_view bytes);

}  // namespace recorder::storage
