#include "vorsel/server/pairing.hpp"

#include <sys/stat.h>

#include <ctime>
#include <mutex>
#include <utility>

#include "json/print.hpp"
#include "json/read.hpp"
#include "libclient/transport.hpp"
#include "libclient/values.hpp"
#include "platform/clock.hpp"
#include "platform/system/files.hpp"
#include "recorder/records/storage/atomic.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/lookups.hpp"
#include "vorsel/credential_store.hpp"
#include "vorsel/dispatch/library_sync.hpp"
#include "vorsel/library/program_library.hpp"
#include "vorsel/server/policy.hpp"
#include "vorsel/server/sync.hpp"

namespace vorsel::server {

namespace {

using json::Input;
using json::Kind;

constexpr std::string_view kTrustNames[] = {"pinned", "system"};
constexpr std::string_view kReachNames[] = {"unknown", "inStep", "unreachable", "unpaired", "notTheServer", "refused"};

// The one lock of every load-change-save of library-server.json.
std::mutex& pairing_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::uint64_t& generation_value() {
  static std::uint64_t generation = 0;
  return generation;
}

struct Shared {
  std::mutex reach_mutex;
  Reach reach = Reach::unknown;
  std::mutex check_in_mutex;
  std::optional<std::chrono::steady_clock::time_point> check_in;
};
Shared& shared() {
  static auto* values = new Shared();
  return *values;
}

// The work of the stored pairing: its exchanges end when it is cancelled,
// and its writes to the local copy happen under `writing`, so that once a
// pairing is left nothing of it comes back on disk.
struct Work {
  std::mutex mutex;
  std::shared_ptr<libclient::Cancel> cancel = std::make_shared<libclient::Cancel>();
  std::mutex writing;
};
Work& work() {
  static auto* values = new Work();
  return *values;
}

std::optional<std::chrono::milliseconds>& deadline_for_tests() {
  static std::optional<std::chrono::milliseconds> deadline;
  return deadline;
}

json::Failure unreadable(Input& in, std::string why) { return in.fail(std::move(why)); }

json::Result<std::optional<std::string>> read_text_or_null(Input& in) {
  if (in.peek() == Kind::null) {
    if (auto s = in.take_null(); !s) return std::move(s).failure();
    return std::optional<std::string>{};
  }
  auto text = json::read_string(in);
  if (!text) return std::move(text).failure();
  return std::optional<std::string>{std::move(*text)};
}

json::Result<InStep> read_in_step(Input& in) {
  if (in.peek() != Kind::object) return json::invalid_type(in, "struct InStep");
  if (auto s = in.begin_object(); !s) return std::move(s).failure();
  InStep step;
  SeenKeys seen;
  for (;;) {
    auto key = in.next_key();
    if (!key) return std::move(key).failure();
    if (!*key) return step;
    const std::string& name = **key;
    if (!seen.first(name)) return unreadable(in, "duplicate field `" + name + "`");
    if (name == "etag") {
      auto etag = read_text_or_null(in);
      if (!etag) return std::move(etag).failure();
      step.etag = std::move(*etag);
    } else if (name == "savedAt") {
      auto saved = json::read_optional<json::read_u64>(in);
      if (!saved) return std::move(saved).failure();
      step.savedAt = *saved;
    } else if (name == "deleted" || name == "keptHere") {
      auto flag = json::read_bool(in);
      if (!flag) return std::move(flag).failure();
      (name == "deleted" ? step.deleted : step.keptHere) = *flag;
    } else if (auto s = in.skip(); !s) {
      return std::move(s).failure();
    }
  }
}

json::Result<std::map<std::string, InStep>> read_guides(Input& in) {
  if (in.peek() != Kind::object) return json::invalid_type(in, "a map");
  if (auto s = in.begin_object(); !s) return std::move(s).failure();
  std::map<std::string, InStep> guides;
  for (;;) {
    auto key = in.next_key();
    if (!key) return std::move(key).failure();
    if (!*key) return guides;
    auto step = read_in_step(in);
    if (!step) return std::move(step).failure();
    if (!guides.emplace(std::move(**key), std::move(*step)).second) return unreadable(in, "duplicate guide id");
  }
}

json::Result<Paired> read_paired(Input& in) {
  if (in.peek() != Kind::object) return json::invalid_type(in, "struct Paired");
  if (auto s = in.begin_object(); !s) return std::move(s).failure();
  Paired paired;
  SeenKeys seen;
  bool address = false, fingerprint = false, device = false;
  for (;;) {
    auto key = in.next_key();
    if (!key) return std::move(key).failure();
    if (!*key) break;
    const std::string& name = **key;
    if (!seen.first(name)) return unreadable(in, "duplicate field `" + name + "`");
    if (name == "address" || name == "fingerprint" || name == "device") {
      auto text = json::read_string(in);
      if (!text) return std::move(text).failure();
      if (name == "address") {
        paired.address = std::move(*text);
        address = true;
      } else if (name == "fingerprint") {
        paired.fingerprint = std::move(*text);
        fingerprint = true;
      } else {
        paired.device = std::move(*text);
        device = true;
      }
    } else if (name == "server") {
      auto server = read_text_or_null(in);
      if (!server) return std::move(server).failure();
      paired.server = std::move(*server);
    } else if (name == "trust") {
      auto trust = read_name_or_tagged(in, {kTrustNames[0], kTrustNames[1]});
      if (!trust) return std::move(trust).failure();
      paired.trust = static_cast<TrustKind>(*trust);
    } else if (name == "managed") {
      auto managed = json::read_bool(in);
      if (!managed) return std::move(managed).failure();
      paired.managed = *managed;
    } else if (name == "guides") {
      auto guides = read_guides(in);
      if (!guides) return std::move(guides).failure();
      paired.guides = std::move(*guides);
    } else if (auto s = in.skip(); !s) {
      return std::move(s).failure();
    }
  }
  if (!address) return json::missing_field(in, "address");
  if (!fingerprint) return json::missing_field(in, "fingerprint");
  if (!device) return json::missing_field(in, "device");
  return paired;
}

json::Ordered text_or_null(const std::optional<std::string>& text) {
  if (text) return *text;
  return nullptr;
}

std::filesystem::path beside(const std::filesystem::path& file, std::string_view name) {
  return file.parent_path() / std::string(name);
}

void emit_pairing_changed(AppHandle app) {
  if (app.shell) app.shell->emit_all("library://server", nullptr);
  library::emit_library_changed_from_server(app);
}

bool is_real_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string_view name_of(TrustKind trust) { return kTrustNames[static_cast<int>(trust)]; }
std::string_view name_of(Reach reach) { return kReachNames[static_cast<int>(reach)]; }

bool SeenKeys::first(const std::string& key) { return ++seen_[key] == 1; }

json::Result<std::size_t> read_name_or_tagged(Input& in, std::initializer_list<std::string_view> names) {
  auto index_of = [&names](std::string_view name) -> std::optional<std::size_t> {
    std::size_t i = 0;
    for (auto known : names) {
      if (known == name) return i;
      ++i;
    }
    return std::nullopt;
  };
  if (in.peek() == Kind::string) {
    auto text = in.take_string();
    if (!text) return std::move(text).failure();
    if (auto index = index_of(*text)) return *index;
    return in.fail("unknown variant `" + *text + "`");
  }
  if (in.peek() != Kind::object) return json::invalid_type(in, "a name");
  if (auto s = in.begin_object(); !s) return std::move(s).failure();
  auto key = in.next_key();
  if (!key) return std::move(key).failure();
  if (!*key) return in.fail("an empty object names nothing");
  auto index = index_of(**key);
  if (!index) return in.fail("unknown variant `" + **key + "`");
  if (in.peek() != Kind::null) return json::invalid_type(in, "null");
  if (auto s = in.take_null(); !s) return std::move(s).failure();
  auto more = in.next_key();
  if (!more) return std::move(more).failure();
  if (*more) return in.fail("a name is one key");
  return *index;
}

std::optional<Paired> parse_paired(std::string_view text) {
  auto paired = json::read_text(text, read_paired);
  if (!paired) return std::nullopt;
  return std::move(*paired);
}

std::string render_paired(const Paired& paired) {
  json::Ordered guides = json::Ordered::object();
  for (const auto& [id, step] : paired.guides) {
    json::Ordered entry = json::Ordered::object();
    entry["etag"] = text_or_null(step.etag);
    entry["savedAt"] = step.savedAt ? json::Ordered(*step.savedAt) : json::Ordered(nullptr);
    entry["deleted"] = step.deleted;
    entry["keptHere"] = step.keptHere;
    guides[id] = std::move(entry);
  }
  json::Ordered tree = json::Ordered::object();
  tree["address"] = paired.address;
  tree["fingerprint"] = paired.fingerprint;
  tree["device"] = paired.device;
  tree["server"] = text_or_null(paired.server);
  tree["trust"] = std::string(name_of(paired.trust));
  tree["managed"] = paired.managed;
  tree["guides"] = std::move(guides);
  return json::indented_text(tree);
}

std::optional<std::filesystem::path> library_server_file_path() {
  auto folder = recorder::storage::app_data_dir();
  if (!folder) return std::nullopt;
  return *folder / std::string(kPairingFile);
}

recorder::storage::Stored<std::filesystem::path> server_library_folder() {
  return recorder::storage::server_library_dir();
}

std::optional<Paired> load_paired_server() {
  auto path = library_server_file_path();
  if (!path) return std::nullopt;
  std::string text;
  if (platform::system::files().read_file(*path, text)) return std::nullopt;
  return parse_paired(text);
}

bool save_paired_server(const Paired& paired) {
  auto path = library_server_file_path();
  if (!path) return false;
  const std::string text = render_paired(paired);
  (void)platform::system::files().create_folders(path->parent_path());
  auto part = *path;
  part.replace_extension("json.part");
  return !recorder::storage::write_file_through(part, *path, text, true);
}

std::uint64_t pairing_generation() {
  std::lock_guard lock(pairing_mutex());
  return generation_value();
}

bool update_paired(std::uint64_t generation, const std::function<bool(Paired&)>& change) {
  std::lock_guard lock(pairing_mutex());
  if (generation_value() != generation) return false;
  auto paired = load_paired_server();
  if (!paired) return false;
  if (!change(*paired)) return false;
  return save_paired_server(*paired);
}

std::shared_ptr<libclient::Cancel> pairing_work_cancel() {
  std::lock_guard lock(work().mutex);
  return work().cancel;
}

void stop_pairing_work() {
  std::shared_ptr<libclient::Cancel> stopped;
  {
    std::lock_guard lock(work().mutex);
    stopped = std::exchange(work().cancel, std::make_shared<libclient::Cancel>());
  }
  stopped->cancel();
  // A write that began before the cancellation ends first; later ones see it.
  std::lock_guard wait(work().writing);
}

std::unique_lock<std::mutex> hold_local_copy(const libclient::LibraryClient& client) {
  std::unique_lock lock(work().writing);
  if (client.cancel && client.cancel->cancelled()) lock.unlock();
  return lock;
}

void set_request_deadline_for_tests(std::optional<std::chrono::milliseconds> deadline) {
  std::lock_guard lock(work().mutex);
  deadline_for_tests() = deadline;
}

std::optional<json::Ordered> save_pairing(AppHandle app, const Pairing& pairing, std::string_view asked_device,
                                          bool managed) {
  stop_pairing_work();
  std::optional<Paired> saved;
  {
    std::lock_guard lock(pairing_mutex());
    // A cycle of the earlier pairing that is still under way saves nothing.
    ++generation_value();
    auto folder = server_library_folder();
    if (!folder) return std::nullopt;
    if (remove_folder_if_present(*folder)) return std::nullopt;
    if (auto path = library_server_file_path()) (void)platform::system::files().remove(beside(*path, kLeftFile));
    auto store = open_credential_store();
    if (!store.write(std::string(kTokenEntry), pairing.token).ok()) return std::nullopt;
    Paired paired;
    paired.address = libclient::format_server_address(pairing.address);
    paired.fingerprint = libclient::format_fingerprint_groups(pairing.fingerprint);
    paired.device = pairing.device_name ? *pairing.device_name : std::string(asked_device);
    paired.server = pairing.server_name;
    paired.trust = pairing.trust;
    paired.managed = managed;
    if (!save_paired_server(paired)) {
      (void)store.remove(std::string(kTokenEntry));
      return std::nullopt;
    }
    saved = std::move(paired);
  }
  {
    std::lock_guard lock(shared().check_in_mutex);
    shared().check_in.reset();
  }
  set_server_reach(Reach::unknown);
  nudge_watcher();
  emit_pairing_changed(app);
  return library_server_view(*saved);
}

void forget_pairing(AppHandle app) {
  stop_pairing_work();
  {
    std::lock_guard lock(pairing_mutex());
    ++generation_value();
    if (auto folder = server_library_folder()) (void)remove_folder_if_present(*folder);
    if (auto path = library_server_file_path()) (void)platform::system::files().remove(*path);
    (void)open_credential_store().remove(std::string(kTokenEntry));
  }
  set_server_reach(Reach::unknown);
  emit_pairing_changed(app);
}

std::optional<libclient::LibraryClient> client_for_pairing(const Paired& paired) {
  auto address = libclient::parse_server_address(paired.address);
  if (!address) return std::nullopt;
  libclient::Trust trust = libclient::SystemTrust{};
  if (paired.trust == TrustKind::pinned) {
    auto pin = libclient::parse_fingerprint(paired.fingerprint);
    if (!pin) return std::nullopt;
    trust = libclient::PinnedTrust{*pin};
  }
  auto token = open_credential_store().read(std::string(kTokenEntry));
  if (!token.ok() || !token->has_value()) return std::nullopt;
  if (!libclient::is_bearer_token(**token)) return std::nullopt;
  auto client = libclient::new_library_client(*address, trust, std::move(**token));
  std::lock_guard lock(work().mutex);
  client.cancel = work().cancel;
  if (deadline_for_tests()) client.request_deadline = *deadline_for_tests();
  return client;
}

json::Ordered library_server_view(const Paired& paired) {
  json::Ordered waiting = json::Ordered::array();
  json::Ordered kept = json::Ordered::array();
  auto folder = server_library_folder();
  if (folder && is_real_folder(*folder)) {
    for (const auto& id : readable_guide_names(*folder)) {
      const auto local = recorder::storage::manifest_modified_ms(*folder, id);
      auto found = paired.guides.find(id);
      if (found == paired.guides.end()) {
        waiting.push_back(id);
        continue;
      }
      const InStep& step = found->second;
      const bool unchanged = step.savedAt == local;
      if (step.keptHere) {
        (unchanged ? kept : waiting).push_back(id);
      } else if (!(unchanged && step.etag)) {
        waiting.push_back(id);
      }
    }
  }
  json::Ordered view = json::Ordered::object();
  view["name"] = text_or_null(paired.server);
  view["address"] = paired.address;
  view["device"] = paired.device;
  view["reach"] = std::string(name_of(server_reach()));
  view["waiting"] = std::move(waiting);
  view["keptHere"] = std::move(kept);
  view["managed"] = paired.managed && read_machine_policy().address.has_value();
  return view;
}

std::optional<std::string> paired_server_name() {
  auto paired = load_paired_server();
  if (!paired) return std::nullopt;
  return paired->server ? *paired->server : paired->address;
}

void mark_server_guide_deleted(std::string_view id) {
  {
    std::lock_guard lock(pairing_mutex());
    auto paired = load_paired_server();
    if (!paired) return;
    auto found = paired->guides.find(std::string(id));
    if (found != paired->guides.end()) {
      found->second.deleted = true;
      (void)save_paired_server(*paired);
    }
  }
  nudge_watcher();
}

std::error_code remove_folder_if_present(const std::filesystem::path& folder) {
  auto error = platform::system::files().remove_all(folder);
  if (error == std::errc::no_such_file_or_directory) return {};
  return error;
}

std::error_code write_agreed_copy(const std::filesystem::path& folder, std::string_view id, const qmf::Guide& guide) {
  const auto agreed = folder / std::string(kAgreedFolder);
  if (auto error = platform::system::files().create_folders(agreed)) return error;
  const std::string name = std::string(id) + ".json";
  return recorder::storage::write_file_through(agreed / (name + ".part"), agreed / name, qmf::write_qmf_guide(guide),
                                               false);
}

std::optional<qmf::Guide> read_agreed_copy(const std::filesystem::path& folder, std::string_view id) {
  std::string text;
  if (platform::system::files().read_file(folder / std::string(kAgreedFolder) / (std::string(id) + ".json"), text)) {
    return std::nullopt;
  }
  auto guide = qmf::read_qmf_guide_text(text);
  if (!guide) return std::nullopt;
  return std::move(*guide);
}

Reach server_reach() {
  std::lock_guard lock(shared().reach_mutex);
  return shared().reach;
}

void set_server_reach(Reach reach) {
  std::lock_guard lock(shared().reach_mutex);
  shared().reach = reach;
}

std::optional<std::chrono::steady_clock::time_point> last_check_in() {
  std::lock_guard lock(shared().check_in_mutex);
  return shared().check_in;
}

void record_check_in(std::chrono::steady_clock::time_point when) {
  std::lock_guard lock(shared().check_in_mutex);
  shared().check_in = when;
}

void nudge_watcher() { dispatch::library_sync_notifier().wake(); }

std::uint64_t unix_millis_now() { return platform::wall_ms_since_epoch(); }

}  // namespace vorsel::server
