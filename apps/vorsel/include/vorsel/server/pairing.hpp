#pragma once

// The stored pairing with one library server: library-server.json, the
// token in the credential store, the local copy of the server's guides with
// their agreed copies, and the process-wide reach, check-in record and
// watcher nudge. Nothing of the record is kept in memory: every operation
// loads it afresh, and every change is a load-change-save under one
// process-wide lock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "json/input.hpp"
#include "json/result.hpp"
#include "json/value.hpp"
#include "libclient/address.hpp"
#include "libclient/client.hpp"
#include "libclient/fingerprint.hpp"
#include "qmf/records.hpp"
#include "recorder/program/command.hpp"
#include "recorder/records/storage/error.hpp"

namespace vorsel::server {

using recorder::dispatch::AppHandle;

inline constexpr std::string_view kPairingFile = "library-server.json";
inline constexpr std::string_view kLeftFile = "library-server-left.json";
inline constexpr std::string_view kTokenEntry = "library-server";
inline constexpr std::string_view kAgreedFolder = ".agreed";

enum class TrustKind { pinned, system };
// refused: the server was reached and answered, but refused or answered
// what cannot be used (a 5xx, a 403, a 429, a body that is no answer).
enum class Reach { unknown, inStep, unreachable, unpaired, notTheServer, refused };
std::string_view name_of(TrustKind trust);
std::string_view name_of(Reach reach);

struct InStep {
  std::optional<std::string> etag;
  std::optional<std::uint64_t> savedAt;
  bool deleted = false;
  bool keptHere = false;
  friend bool operator==(const InStep&, const InStep&) = default;
};

// library-server.json. The address and the fingerprint are kept as text and
// parsed only when a client is built.
struct Paired {
  std::string address;
  std::string fingerprint;
  std::string device;
  std::optional<std::string> server;
  TrustKind trust = TrustKind::pinned;
  bool managed = false;
  std::map<std::string, InStep> guides;  // byte order of the id
  friend bool operator==(const Paired&, const Paired&) = default;
};

// What a join hands to save_pairing.
struct Pairing {
  libclient::ServerAddress address;
  std::string token;
  std::optional<std::string> server_name;
  std::optional<std::string> device_name;
  libclient::Fingerprint fingerprint;
  TrustKind trust = TrustKind::pinned;
};

// The strict record reading that library-server.json and the library's
// marker files share: keys exactly, unknown ones skipped with their value,
// a key given twice fails the record.
class SeenKeys {
 public:
  // False when the key was seen before.
  bool first(const std::string& key);

 private:
  std::map<std::string, int> seen_;
};
// "a", or an object with exactly one of `names` as its key and a null value;
// the name's index.
json::Result<std::size_t> read_name_or_tagged(json::Input& in, std::initializer_list<std::string_view> names);

std::optional<Paired> parse_paired(std::string_view text);
// Two-space indentation, every key always, no final line break.
std::string render_paired(const Paired& paired);

// The application-data folder's library-server.json; none without one.
std::optional<std::filesystem::path> library_server_file_path();
recorder::storage::Stored<std::filesystem::path> server_library_folder();

std::optional<Paired> load_paired_server();
// Through library-server.json.part, flushed and renamed into place.
bool save_paired_server(const Paired& paired);

// Bumped by every save_pairing and forget_pairing.
std::uint64_t pairing_generation();
// Loads, changes and saves under the pairing lock, but only while the
// generation is still `generation` and a pairing is stored; `change` gives
// false to save nothing. True when the change was saved.
bool update_paired(std::uint64_t generation, const std::function<bool(Paired&)>& change);

// Replaces any earlier pairing whole; the view of the new one, or none when
// it was not stored.
std::optional<json::Ordered> save_pairing(AppHandle app, const Pairing& pairing, std::string_view asked_device,
                                          bool managed);
// Every step is tried; failures are ignored.
void forget_pairing(AppHandle app);

// The client carries the cancellation of the pairing's work.
std::optional<libclient::LibraryClient> client_for_pairing(const Paired& paired);

// Ends every exchange of the clients made so far and waits for a write to
// the local copy under way; save_pairing and forget_pairing start with it.
void stop_pairing_work();
// Held while the work of `client` writes to the local copy; it owns no lock
// once that work was stopped, and then nothing may be written.
std::unique_lock<std::mutex> hold_local_copy(const libclient::LibraryClient& client);
// Tests only: the overall deadline of the pairing's clients; none for the
// default.
void set_request_deadline_for_tests(std::optional<std::chrono::milliseconds> deadline);
// {name, address, device, reach, waiting, keptHere, managed}; never the token.
json::Ordered library_server_view(const Paired& paired);
std::optional<std::string> paired_server_name();
void mark_server_guide_deleted(std::string_view id);

std::error_code remove_folder_if_present(const std::filesystem::path& folder);
// <folder>/.agreed/<id>.json, written through a temporary.
std::error_code write_agreed_copy(const std::filesystem::path& folder, std::string_view id, const qmf::Guide& guide);
std::optional<qmf::Guide> read_agreed_copy(const std::filesystem::path& folder, std::string_view id);

Reach server_reach();
void set_server_reach(Reach reach);
// The moment of the last check-in on the process clock; none since the
// process started or the last save_pairing.
std::optional<std::chrono::steady_clock::time_point> last_check_in();
void record_check_in(std::chrono::steady_clock::time_point when);
// Wakes the server watcher.
void nudge_watcher();

std::uint64_t unix_millis_now();

}  // namespace vorsel::server
