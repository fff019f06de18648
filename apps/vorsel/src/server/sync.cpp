#include "vorsel/server/sync.hpp"

#include <algorithm>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "libclient/transfer.hpp"
#include "libclient/values.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/lookups.hpp"
#include "fetch.hpp"
#include "vorsel/files/transfer.hpp"

namespace vorsel::server {

namespace fs = std::filesystem;
namespace storage = recorder::storage;
using libclient::ClientErrorKind;

namespace {

// No record; or a savedAt the local time no longer matches; or none while
// the local time is known.
bool changed_here(const InStep* record, const std::optional<std::uint64_t>& local_time) {
  if (!record) return true;
  if (record->savedAt) return local_time != record->savedAt;
  return local_time.has_value();
}

// The guide's local time, as each record keeps it.
std::optional<std::uint64_t> local_time_of(const fs::path& folder, std::string_view id) {
  return storage::manifest_modified_ms(folder, id);
}

class Pass {
 public:
  Pass(const fs::path& folder, const EditingTest& editing, std::string_view device,
       const libclient::LibraryClient& client, SyncMap& map)
      : folder_(folder), editing_(editing), device_(device), client_(client), map_(map) {}

  SyncOutcome run() {
    auto list = libclient::list_guides(client_);
    if (!list) return list.error();
    std::unordered_map<std::string, const libclient::GuideSummary*> server;
    server.reserve(list->guides.size());
    for (const auto& summary : list->guides) server.emplace(summary.id, &summary);

    const std::vector<std::string> local = readable_guide_names(folder_);

    for (const auto& name : local) {
      if (!libclient::to_guide_id(name)) continue;
      if (editing(name)) continue;
      auto found = server.find(name);
      const libclient::GuideSummary* summary = found == server.end() ? nullptr : found->second;
      if (auto failed = visit_local(name, summary)) return *failed;
    }

    // In the server's order, each id once.
    for (const auto& summary : list->guides) {
      if (server.at(summary.id) != &summary) continue;
      if (std::binary_search(local.begin(), local.end(), summary.id)) continue;
      if (auto failed = visit_server_only(summary)) return *failed;
    }

    // A deletion is complete once the server no longer lists the guide.
    std::erase_if(map_, [&](const auto& entry) { return entry.second.deleted && !server.contains(entry.first); });
    return SyncDone{changed_};
  }

 private:
  const fs::path& folder_;
  const EditingTest& editing_;
  std::string_view device_;
  const libclient::LibraryClient& client_;
  SyncMap& map_;
  bool changed_ = false;

  bool editing(std::string_view id) const { return editing_ && editing_(id); }

  const InStep* record_of(const std::string& id) const {
    auto found = map_.find(id);
    return found == map_.end() ? nullptr : &found->second;
  }

  // Each step gives the error that ends the pass, or none to go on.
  std::optional<libclient::ClientError> counted(const GuideOutcome& outcome) {
    if (!outcome) return outcome.error();
    changed_ = true;
    return std::nullopt;
  }
  std::optional<libclient::ClientError> pushed(const std::string& id, const std::optional<std::string>& expected) {
    auto outcome = push_guide_to_server(folder_, id, device_, client_, expected, map_);
    if (!outcome) return outcome.error();
    if (outcome->reconciled) changed_ = true;
    return std::nullopt;
  }

  std::optional<libclient::ClientError> visit_local(const std::string& id, const libclient::GuideSummary* summary) {
    const auto local_time = local_time_of(folder_, id);
    const InStep* record = record_of(id);
    const bool changed = changed_here(record, local_time);
    if (summary) {
      if (!record) return counted(reconcile_guide_conflict(client_, folder_, id, map_, device_));
      if (record->etag == summary->etag) {
        if (changed) return pushed(id, summary->etag);
        return std::nullopt;
      }
      if (record->keptHere && changed) {
        // Changed again after the server dropped it, and now back on the
        // server: the local changes are kept as a copy before the server's
        // version replaces them.
        return counted(keep_local_then_fetch(client_, folder_, id, map_, device_));
      }
      if (!changed || record->keptHere) return counted(fetch_server_guide(client_, folder_, id, map_));
      return counted(reconcile_guide_conflict(client_, folder_, id, map_, device_));
    }
    if (!record) return pushed(id, std::nullopt);
    if (!record->etag) {
      if (changed || !record->keptHere) return pushed(id, std::nullopt);
      return std::nullopt;
    }
    if (changed) {
      map_[id] = InStep{std::nullopt, local_time, false, true};
      return std::nullopt;
    }
    // Gone from the server and unchanged here.
    if (storage::delete_guide_folder(folder_, id)) {
      map_.erase(id);
      changed_ = true;
    }
    return std::nullopt;
  }

  std::optional<libclient::ClientError> visit_server_only(const libclient::GuideSummary& summary) {
    const InStep* record = record_of(summary.id);
    if (!record) return counted(fetch_server_guide(client_, folder_, summary.id, map_));
    if (record->deleted) {
      if (record->etag != summary.etag) return counted(fetch_server_guide(client_, folder_, summary.id, map_));
      auto deleted = libclient::delete_server_guide(client_, summary.id, summary.etag);
      if (deleted || deleted.error().kind == ClientErrorKind::NotFound) {
        map_.erase(summary.id);
        return std::nullopt;
      }
      if (deleted.error().kind == ClientErrorKind::PreconditionFailed)
        return counted(fetch_server_guide(client_, folder_, summary.id, map_));
      return deleted.error();
    }
    if (editing(summary.id)) return std::nullopt;
    return counted(fetch_server_guide(client_, folder_, summary.id, map_));
  }
};

}  // namespace

SyncOutcome sync_server_library(const fs::path& folder, const EditingTest& editing_test, std::string_view device,
                                const libclient::LibraryClient& client, SyncMap& sync_map) {
  return Pass(folder, editing_test, device, client, sync_map).run();
}

PushOutcome push_guide_to_server(const fs::path& folder, std::string_view id, std::string_view device,
                                 const libclient::LibraryClient& client,
                                 const std::optional<std::string>& expected_etag, SyncMap& sync_map) {
  (void)write_guide_manifest(folder, id);
  // Taken before the file is built: an edit made meanwhile counts as a
  // change in the next pass.
  const auto local_time = local_time_of(folder, id);
  auto built = files::build_file_guide(folder, id);
  if (!built) return PushDone{false};
  const qmf::Guide agreed = built.value().doc.guide;
  auto bytes = files::guide_to_qmf_bytes(std::move(built.value()));
  if (!bytes) return PushDone{false};
  auto shared = std::make_shared<const std::string>(std::move(bytes.value()));
  auto uploaded = libclient::upload_guide(client, id, expected_etag, shared);
  if (uploaded) {
    const auto hold = hold_local_copy(client);
    if (!hold.owns_lock()) return libclient::client_error(ClientErrorKind::Unreachable);
    sync_map[std::string(id)] = InStep{uploaded->etag, local_time, false, false};
    (void)write_agreed_copy(folder, id, agreed);
    return PushDone{false};
  }
  const auto& error = uploaded.error();
  if (error.kind == ClientErrorKind::PreconditionFailed) {
    auto reconciled = reconcile_guide_conflict(client, folder, id, sync_map, device);
    if (!reconciled) return reconciled.error();
    return PushDone{true};
  }
  if (upload_cannot_go_on(error)) return error;
  // Refused for its own sake (too large, a server fault, …): nothing
  // changes, so the next pass offers it again.
  return PushDone{false};
}

recorder::storage::StoredStatus write_guide_manifest(const fs::path& folder, std::string_view id) {
  auto written = storage::add_guide_manifest_uids(folder, id);
  if (!written) return written.error();
  return storage::stored_ok();
}

bool guide_open_for_editing(const std::optional<fs::path>& recordings, std::string_view id) {
  if (!recordings || id.empty() || id == "." || id == ".." || id.find('/') != std::string_view::npos) return false;
  std::error_code error;
  return fs::is_directory(*recordings / fs::path(std::string(id)), error);
}

}  // namespace vorsel::server
