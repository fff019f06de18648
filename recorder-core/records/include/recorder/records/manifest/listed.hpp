#pragma once

// The stored manifest as the library's listing and search read it: every
// member a card, the search or the format's invariants look at is read and
// checked as always, while the bulk of each step that none of them uses (its
// control, its notes and its annotations) is only checked to be JSON and
// passed over, and no tree of the whole text is built.

#include <optional>
#include <string_view>
#include <variant>

#include "json/input.hpp"
#include "json/result.hpp"
#include "json/value.hpp"
#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/step.hpp"

namespace recorder::records {

// A step whose `element`, `notes` and `annotations` are passed over: the step
// has none of them.
json::Result<Step> read_listed_step(json::Input& in);

}  // namespace recorder::records

namespace recorder::manifest {

struct ListedManifest {
  Manifest manifest;
  // The top-level members that are not the record's: null when absent.
  json::Value collection;
  json::Value translation;
};

// The same verdicts as `read_stored_manifest` for every text the listing's
// read takes apart; a text it cannot take (a step in array form, a member
// named twice) is read in full instead.
std::variant<ListedManifest, ManifestFault> read_listed_manifest(std::string_view text);

}  // namespace recorder::manifest
