#pragma once

// The server watcher: one thread for the life of the process that, every
// 30 s and at once when nudged, checks this device in with the paired
// server, runs one synchronisation pass over the local copy, records the
// server's reach and tells the pages. It alone runs passes, so no two
// overlap, and it writes what a pass changed back only while the pairing it
// started with is still the stored one.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "libclient/client.hpp"
#include "vorsel/server/pairing.hpp"
#include "vorsel/server/sync.hpp"

namespace vorsel::server {

inline constexpr std::string_view kWatcherThread = "quellmark-server-watch";
inline constexpr std::chrono::seconds kWatchRound{30};
inline constexpr std::chrono::seconds kCheckInSpacing{3600};

// One synchronisation pass: the program's is sync_server_library.
using SyncPass = std::function<SyncOutcome(const std::filesystem::path& folder, const EditingTest& editing,
                                           std::string_view device, const libclient::LibraryClient& client,
                                           SyncMap& sync_map)>;

// The reach a cycle ends with.
Reach reach_after(const SyncOutcome& outcome);

// At start-up: moves the guide folders the sync map lists into a missing
// server-library folder, starts the watcher and nudges it, so that the
// first cycle runs at once.
void start_server_library(AppHandle app);
// The move alone: only when paired, the folder path is known, the folder is
// missing and the sync map lists ids. Failures are ignored.
void move_into_missing_server_library();

// The watcher's body; never returns.
[[noreturn]] void watch_library_server(AppHandle app);
// The same rounds with another pass, until `stop` is set and the notifier
// woken.
void watch_until(AppHandle app, const SyncPass& pass, const std::atomic<bool>& stop);
// One cycle.
void run_watch_cycle(AppHandle app, const SyncPass& pass);

// PUT /v1/device, at most once an hour on the process clock while check-ins
// succeed. The names the server gives are stored as given, and only while
// the pairing of `generation` is still the stored one. Every failure is
// dropped, so the next call tries again.
void check_in_device(const libclient::LibraryClient& client, std::uint64_t generation);

}  // namespace vorsel::server
