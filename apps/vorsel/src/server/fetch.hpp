#pragma once

// Inside the synchronisation: the local version of a guide kept apart as a
// conflict copy before the server's version replaces it.

#include <filesystem>
#include <string_view>

#include "vorsel/server/sync.hpp"

namespace vorsel::server {

// The failures an upload cannot get past: the server no longer takes this
// computer, cannot be reached, or is not the server.
bool upload_cannot_go_on(const libclient::ClientError& error);

// Copies the guide under a new id titled "… (changes from <device>)", then
// fetches the server's version over it. A guide with nothing readable to
// keep goes straight to the fetch; a copy refused for any other reason (a
// full disk) leaves the guide and its record as they were, done, for the
// next pass to try again.
GuideOutcome keep_local_then_fetch(const libclient::LibraryClient& client, const std::filesystem::path& folder,
                                   std::string_view id, SyncMap& sync_map, std::string_view device);

}  // namespace vorsel::server
