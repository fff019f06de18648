#pragma once

// A recording's manifest.json (and a library guide's, which is the same
// record): the header, the steps, the removed numbers, the upload record and
// the format version, with the reader that checks the format's rules and the
// writer that carries over what the replaced file holds beyond the record.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/read.hpp"
#include "json/value.hpp"
#include "recorder/records/manifest/display.hpp"
#include "recorder/records/manifest/end.hpp"
#include "recorder/records/manifest/links.hpp"
#include "recorder/records/step.hpp"

namespace recorder::manifest {

// The header.
struct About {
  std::string appVersion;
  std::uint64_t startedAt = 0;
  std::optional<std::uint64_t> endedAt;
  // Absent while the recording runs (or when the program stopped under it).
  std::optional<End> end;
  std::vector<Display> displays;
  Accounting accounting;
  std::optional<std::string> title;
  bool zoomEnabled = true;
  // Names of the blur switches that were off; kept as plain texts.
  std::vector<std::string> unblurred;
  bool dataMasking = false;
  std::optional<Linked> linked;
  std::optional<System> system;
  bool operator==(const About&) const = default;
};

struct Manifest {
  std::uint64_t v = 1;
  About recording;
  std::vector<records::Step> steps;
  std::vector<std::uint64_t> removed;
  Upload upload;
  bool operator==(const Manifest&) const = default;
};

// Why a stored manifest cannot be used.
enum class ManifestFault { damaged, newer };

std::string_view name_of(ManifestFault fault);

// A manifest as read, with the tree parsed from its text: the caller keeps
// the tree and passes it to the next rewrite of the same file.
struct StoredManifest {
  Manifest manifest;
  json::Value tree;
};

// "damaged" for every way the text fails (not JSON, no version 1 to 3, not a
// Manifest, a broken invariant), "newer" for a version of 4 or more, which is
// decided before anything else is read. Never gives part of a manifest.
std::variant<StoredManifest, ManifestFault> read_stored_manifest(std::string_view text);

json::Result<About> read_about(json::Input& in);
json::Result<Manifest> read_manifest(json::Input& in);

// The format's invariants, under the manifest's own `v`: every frame name is
// one that `v` admits; every step, text step and removed number is distinct;
// a step has a covered frame exactly when it holds a "byHand" mark, and then
// it is redacted; "key" steps only at version 3.
bool frame_file_names(const Manifest& manifest);

// The lowest version that admits the steps: 3 with a "key" step, else 2 with
// a covered frame name, else 1.
std::uint64_t manifest_version(std::span<const records::Step> steps);

// The stored form of the record alone.
json::Value build_json(const About& about);
json::Value build_json(const Manifest& manifest);

// The text to store: the record's stored form with what `stored` (the tree of
// the file being replaced, when there is one) holds beyond the record merged
// in. Keys the new record writes keep their new values, null included; steps
// are matched by seq; a dropped `linked` or `upload.addedTo` stays dropped;
// an end whose reason this version does not know comes back as stored.
std::string recording_manifest_json(const Manifest& manifest, const json::Value* stored = nullptr);

}  // namespace recorder::manifest
