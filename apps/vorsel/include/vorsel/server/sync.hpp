#pragma once

// Keeping the local copy of the server's guides in step with the server, in
// both directions: one pass lists the server's guides, compares each guide
// found on either side with its sync record, and fetches, pushes, deletes,
// keeps here or reconciles it. The watcher is the only caller, so no two
// passes overlap; a pass sends one request at a time, does its file work
// inline, takes no lock and changes the caller's copy of the sync map in
// place. It emits no event.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libclient/client.hpp"
#include "platform/result.hpp"
#include "recorder/records/storage/error.hpp"
#include "vorsel/server/pairing.hpp"

namespace vorsel::server {

// Guide id to its sync record: `Paired.guides` of the caller's copy.
using SyncMap = std::map<std::string, InStep>;
// Yes while the guide is open for editing: the pass leaves it alone.
using EditingTest = std::function<bool(std::string_view id)>;

struct SyncDone {
  // Guides of the local copy may have changed: the pages re-read the library.
  bool changed = false;
};
using SyncOutcome = libclient::ClientResult<SyncDone>;

struct PushDone {
  // The server had a newer version and the push ended in a reconcile.
  bool reconciled = false;
};
using PushOutcome = libclient::ClientResult<PushDone>;
using GuideOutcome = libclient::ClientResult<platform::Done>;

// One pass over `folder` (the server-library folder of the pairing whose
// client `client` is). The first failing request ends it; what changed in
// `sync_map` and on disk before stays.
SyncOutcome sync_server_library(const std::filesystem::path& folder, const EditingTest& editing_test,
                                std::string_view device, const libclient::LibraryClient& client,
                                SyncMap& sync_map);

// The local version of one guide to the server; without an expected etag
// as a new guide.
PushOutcome push_guide_to_server(const std::filesystem::path& folder, std::string_view id, std::string_view device,
                                 const libclient::LibraryClient& client,
                                 const std::optional<std::string>& expected_etag, SyncMap& sync_map);

// The server's version of one guide in place of the local one, recorded
// and made the agreed copy. A file that cannot be used is done with nothing
// written.
GuideOutcome fetch_server_guide(const libclient::LibraryClient& client, const std::filesystem::path& folder,
                                std::string_view id, SyncMap& sync_map);

// A guide changed here and on the server: merged over its agreed copy and
// uploaded, or else the local version kept apart as a conflict copy and the
// server's version fetched. Never loses what was written here: when the
// conflict copy cannot be made, the guide and its record stay as they were.
GuideOutcome reconcile_guide_conflict(const libclient::LibraryClient& client, const std::filesystem::path& folder,
                                      std::string_view id, SyncMap& sync_map, std::string_view device);

// Rewrites the guide's manifest so that every step and after entry carries
// its uid; writes nothing when none is missing.
recorder::storage::StoredStatus write_guide_manifest(const std::filesystem::path& folder, std::string_view id);

// The names of the folder's guides whose manifest reads (not held by a
// lock), sorted: the guides of the local copy. A manifest that stays the
// same file with the same size and times is not read again.
std::vector<std::string> readable_guide_names(const std::filesystem::path& folder);

// True when the recordings folder holds a sub-folder named by the id, which
// is where a guide opened for editing is copied; always false without a
// recordings folder.
bool guide_open_for_editing(const std::optional<std::filesystem::path>& recordings, std::string_view id);

}  // namespace vorsel::server
