#include "vorsel/server/watch.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "libclient/fingerprint.hpp"
#include "libclient/pairing.hpp"
#include "libclient/transport.hpp"
#include "libclient/values.hpp"
#include "platform/clock.hpp"
#include "platform/system/files.hpp"
#include "platform/threads.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/place.hpp"
#include "vorsel/credential_store.hpp"
#include "vorsel/dispatch/library_sync.hpp"
#include "vorsel/library/program_library.hpp"
#include "vorsel/server/policy.hpp"

namespace vorsel::server {

namespace {

namespace fs = std::filesystem;
using libclient::ClientErrorKind;

bool real_directory_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool anything_at(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool failed_with(const SyncOutcome& outcome, ClientErrorKind kind) { return !outcome && outcome.error().kind == kind; }

void emit_server(AppHandle app) {
  if (app.shell) app.shell->emit_all("library://server", nullptr);
}

// What the switch to system trust leaves: the second pass's outcome, its
// client and the new certificate's fingerprint as it is stored.
struct Switched {
  SyncOutcome outcome;
  libclient::LibraryClient client;
  std::string fingerprint;
};

// A pinned server whose new certificate the system trusts for its name:
// a second pass over a system-trust client. None when the attempt stopped
// before that pass.
std::optional<Switched> try_system_trust(const Paired& paired, const fs::path& folder, const EditingTest& editing,
                                         const SyncPass& pass, SyncMap& guides) {
  auto address = libclient::parse_server_address(paired.address);
  if (!address) return std::nullopt;
  auto captured = libclient::capture_server_certificate(*address);
  if (!captured || !captured->system_ok) return std::nullopt;
  auto token = open_credential_store().read(std::string(kTokenEntry));
  if (!token.ok() || !token->has_value() || !libclient::is_bearer_token(**token)) return std::nullopt;
  auto client = libclient::new_library_client(*address, libclient::SystemTrust{}, std::move(**token));
  auto outcome = pass(folder, editing, paired.device, client, guides);
  return Switched{std::move(outcome), std::move(client), libclient::format_fingerprint_groups(captured->fingerprint)};
}

// The pass's own changes, laid over the record as it is stored now: an
// entry the pass added or changed is taken whole, except that a deletion
// the library marked meanwhile stays marked; an entry the pass removed goes.
bool lay_over(const SyncMap& before, const SyncMap& after, SyncMap& stored) {
  bool changed = false;
  for (const auto& [id, entry] : after) {
    auto was = before.find(id);
    if (was != before.end() && was->second == entry) continue;
    InStep written = entry;
    auto now = stored.find(id);
    const bool marked_meanwhile =
        now != stored.end() && now->second.deleted && (was == before.end() || !was->second.deleted);
    if (marked_meanwhile) written.deleted = true;
    stored[id] = std::move(written);
    changed = true;
  }
  for (const auto& [id, entry] : before) {
    if (after.count(id) == 0 && stored.erase(id) > 0) changed = true;
  }
  return changed;
}

}  // namespace

Reach reach_after(const SyncOutcome& outcome) {
  if (outcome) return Reach::inStep;
  switch (outcome.error().kind) {
    case ClientErrorKind::Unauthorized:
      return Reach::unpaired;
    case ClientErrorKind::NotTheServer:
      return Reach::notTheServer;
    // The server was reached and answered, but not with what was asked.
    case ClientErrorKind::PreconditionFailed:
    case ClientErrorKind::NotFound:
    case ClientErrorKind::Refused:
    case ClientErrorKind::TooLarge:
    case ClientErrorKind::UnexpectedStatus:
    case ClientErrorKind::BadAnswer:
      return Reach::refused;
    case ClientErrorKind::Unreachable:
    case ClientErrorKind::Io:
      break;
  }
  return Reach::unreachable;
}

namespace {

void note_sync_outcome(const SyncOutcome& outcome) {
  // Once per change, so that a server that keeps refusing does not fill
  // the log every round. The error's description names its kind, its
  // status or the server's error code: never a token, a path or a body.
  static std::mutex mutex;
  static std::string last;
  const std::string now = outcome ? std::string() : libclient::describe(outcome.error());
  std::lock_guard lock(mutex);
  if (now == last) return;
  if (now.empty()) {
    std::fprintf(stderr, "library server: in step again\n");
  } else {
    std::fprintf(stderr, "library server: synchronisation stopped: %s\n", now.c_str());
  }
  last = now;
}

}  // namespace

void move_into_missing_server_library() {
  auto paired = load_paired_server();
  if (!paired || paired->guides.empty()) return;
  auto folder = server_library_folder();
  if (!folder || anything_at(*folder)) return;
  auto& files = platform::system::files();
  if (files.create_folders(*folder)) return;
  fs::path source;
  if (auto place = recorder::storage::library_folder_from_place()) {
    if (!real_directory_at(*place)) return;
    source = recorder::storage::library_dir_in(*place);
  } else {
    auto local = recorder::storage::library_dir();
    if (!local) return;
    source = *local;
  }
  // The map keeps its ids in ascending order.
  for (const auto& [id, entry] : paired->guides) {
    (void)entry;
    if (real_directory_at(source / id)) (void)files.rename(source / id, *folder / id);
  }
}

void start_server_library(AppHandle app) {
  move_into_missing_server_library();
  auto started = platform::threads::spawn_detached(kWatcherThread, [app] { watch_library_server(app); });
  // Without the watcher the server library stays as it is on disk.
  if (!started) std::fprintf(stderr, "%s\n", started.error().message.c_str());
  nudge_watcher();
}

void watch_library_server(AppHandle app) {
  const SyncPass pass = sync_server_library;
  for (;;) {
    (void)dispatch::library_sync_notifier().wait_for(kWatchRound);
    run_watch_cycle(app, pass);
  }
}

void watch_until(AppHandle app, const SyncPass& pass, const std::atomic<bool>& stop) {
  while (!stop.load()) {
    (void)dispatch::library_sync_notifier().wait_for(kWatchRound);
    if (stop.load()) return;
    run_watch_cycle(app, pass);
  }
}

void run_watch_cycle(AppHandle app, const SyncPass& pass) {
  // Taken before the load: a pairing stored or forgotten from here on is
  // never written over by this cycle.
  const std::uint64_t generation = pairing_generation();
  auto paired = load_paired_server();
  if (!paired) return;
  auto client = client_for_pairing(*paired);
  if (!client) {
    set_server_reach(Reach::unpaired);
    emit_server(app);
    return;
  }
  check_in_device(*client, generation);

  auto& library = library::program_library();
  if (library.libraries_off()[static_cast<std::size_t>(library::Library::server)]) return;
  // The pairing's own folder, whatever the last cycle found: a cycle that
  // ended refused is followed by one that tries again.
  auto folder = server_library_folder();
  if (!folder) return;
  std::optional<fs::path> recordings;
  if (auto sessions = recorder::storage::sessions_dir()) recordings = *sessions;
  const EditingTest editing = [recordings](std::string_view id) { return guide_open_for_editing(recordings, id); };

  const auto before = paired->guides;
  SyncOutcome outcome = pass(folder.value(), editing, paired->device, *client, paired->guides);

  std::optional<std::string> system_fingerprint;
  if (failed_with(outcome, ClientErrorKind::NotTheServer) && paired->trust == TrustKind::pinned &&
      !(paired->managed && read_machine_policy().fingerprint)) {
    if (auto switched = try_system_trust(*paired, folder.value(), editing, pass, paired->guides)) {
      outcome = std::move(switched->outcome);
      if (outcome) {
        client = std::move(switched->client);
        system_fingerprint = std::move(switched->fingerprint);
      }
    }
  }

  if (paired->guides != before || system_fingerprint) {
    (void)update_paired(generation, [&](Paired& stored) {
      bool changed = lay_over(before, paired->guides, stored.guides);
      if (system_fingerprint) {
        stored.trust = TrustKind::system;
        stored.fingerprint = *system_fingerprint;
        changed = true;
      }
      return changed;
    });
  }

  // A pairing left or replaced during the pass keeps the reach it was given.
  if (pairing_generation() != generation) return;
  note_sync_outcome(outcome);
  const Reach reach = reach_after(outcome);
  set_server_reach(reach);
  if (outcome) check_in_device(*client, generation);
  if ((outcome && outcome->changed) || reach == Reach::unpaired) {
    recorder::storage::forget_library_listing();
    library::emit_library_changed_from_server(app);
  }
  emit_server(app);
}

void check_in_device(const libclient::LibraryClient& client, std::uint64_t generation) {
  if (auto last = last_check_in()) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(platform::clock().steady_now() - *last);
    if (elapsed < kCheckInSpacing) return;
  }
  auto answer = libclient::check_in_device(client);
  if (!answer) return;
  // A check-in of a pairing replaced meanwhile does not count for the new one.
  if (pairing_generation() != generation) return;
  record_check_in(platform::clock().steady_now());
  (void)update_paired(generation, [&](Paired& stored) {
    if (stored.server == answer->serverName && stored.device == answer->deviceName) return false;
    stored.server = answer->serverName;
    stored.device = answer->deviceName;
    return true;
  });
}

}  // namespace vorsel::server
