#include "fetch.hpp"

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "libclient/transfer.hpp"
#include "qmf/file.hpp"
#include "qmf/import.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/imports.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/lookups.hpp"
#include "vorsel/files/import.hpp"
#include "vorsel/files/transfer.hpp"
#include "vorsel/merge/merge.hpp"

namespace vorsel::server {

namespace fs = std::filesystem;
namespace storage = recorder::storage;
using libclient::ClientErrorKind;

namespace {

platform::Done finished() { return platform::Done{}; }

// The pairing was left while the exchange ran: nothing of it is written.
libclient::ClientError stopped() { return libclient::client_error(ClientErrorKind::Unreachable); }

// The library guides of a guide file; none when it cannot be read.
std::optional<std::vector<storage::IncomingGuide>> library_guides_of(std::string_view bytes) {
  auto read = files::read_guides_from_bytes(bytes);
  auto* guides = std::get_if<std::vector<storage::IncomingGuide>>(&read);
  if (!guides || guides->empty()) return std::nullopt;
  return std::move(*guides);
}

// Replaces the guide's folder with `guide` under the id; false when it
// could not be written.
bool store_under_id(const fs::path& folder, storage::IncomingGuide guide, std::string_view id) {
  guide.id = std::string(id);
  auto stored = storage::store_server_guide_folder(folder, guide, unix_millis_now(), true);
  if (!std::holds_alternative<std::string>(stored)) return false;
  storage::keep_list_size_cover_of(folder, std::get<std::string>(stored));
  return true;
}

// The file's first guide document; none when the bytes do not read or hold none.
std::optional<qmf::QmfContents> contents_of(std::string_view bytes) {
  auto read = qmf::read_qmf_from_bytes(bytes);
  if (!read || read.value().guides.empty()) return std::nullopt;
  return std::move(read.value());
}

}  // namespace

bool upload_cannot_go_on(const libclient::ClientError& error) {
  return error.kind == ClientErrorKind::Unauthorized || error.kind == ClientErrorKind::Unreachable ||
         error.kind == ClientErrorKind::NotTheServer;
}

GuideOutcome fetch_server_guide(const libclient::LibraryClient& client, const fs::path& folder, std::string_view id,
                                SyncMap& sync_map) {
  auto downloaded = libclient::download_guide(client, id);
  if (!downloaded) return downloaded.error();
  const std::string& bytes = *downloaded->bytes;
  auto guides = library_guides_of(bytes);
  if (!guides) return finished();
  const auto hold = hold_local_copy(client);
  if (!hold.owns_lock()) return stopped();
  auto taken = guides->begin();
  for (auto it = guides->begin(); it != guides->end(); ++it) {
    if (it->id && *it->id == id) {
      taken = it;
      break;
    }
  }
  if (!store_under_id(folder, std::move(*taken), id)) return finished();
  sync_map[std::string(id)] = InStep{downloaded->etag, storage::manifest_modified_ms(folder, id), false, false};
  if (auto contents = contents_of(bytes)) (void)write_agreed_copy(folder, id, contents->guides.front().guide);
  return finished();
}

GuideOutcome keep_local_then_fetch(const libclient::LibraryClient& client, const fs::path& folder,
                                   std::string_view id, SyncMap& sync_map, std::string_view device) {
  {
    const auto hold = hold_local_copy(client);
    if (!hold.owns_lock()) return stopped();
    auto copied = storage::copy_guide_as_conflict_copy(folder, id, device);
    if (!copied && copied.error().source.sentence != storage::kNoSuchGuide) {
      // Fetching over the guide now would lose what was written here.
      return finished();
    }
  }
  return fetch_server_guide(client, folder, id, sync_map);
}

GuideOutcome reconcile_guide_conflict(const libclient::LibraryClient& client, const fs::path& folder,
                                      std::string_view id, SyncMap& sync_map, std::string_view device) {
  const auto fall_back = [&] { return keep_local_then_fetch(client, folder, id, sync_map, device); };
  auto base = read_agreed_copy(folder, id);
  if (!base) return fall_back();
  (void)write_guide_manifest(folder, id);
  auto local = files::build_file_guide(folder, id);
  if (!local) return fall_back();
  auto downloaded = libclient::download_guide(client, id);
  if (!downloaded) return downloaded.error();
  auto contents = contents_of(*downloaded->bytes);
  if (!contents) return fall_back();
  const qmf::GuideDoc& server_doc = contents->guides.front();
  merge::Version server{server_doc.guide, qmf::collect_step_frames(server_doc, contents->media)};
  merge::Version mine{local.value().doc.guide, local.value().frames};
  auto merged = merge::merge_guides(*base, mine, server);
  if (!merged) return fall_back();

  qmf::FileGuide file = std::move(local.value());
  file.doc.guide = merged->guide;
  file.frames = std::move(merged->frames);
  auto bytes = files::guide_to_qmf_bytes(std::move(file));
  if (!bytes) return fall_back();
  auto shared = std::make_shared<const std::string>(std::move(bytes.value()));
  auto guides = library_guides_of(*shared);
  if (!guides) return fall_back();
  const std::string key(id);
  bool stored = false;
  {
    const auto hold = hold_local_copy(client);
    if (!hold.owns_lock()) return stopped();
    stored = store_under_id(folder, std::move(guides->back()), id);
    if (stored) {
      // Stored against the downloaded version: with no savedAt the guide
      // counts as changed here until the merge reaches the server.
      sync_map[key] = InStep{downloaded->etag, std::nullopt, false, false};
      (void)write_agreed_copy(folder, id, server_doc.guide);
    }
  }
  if (!stored) return fall_back();
  auto uploaded = libclient::upload_guide(client, id, downloaded->etag, shared);
  if (uploaded) {
    const auto hold = hold_local_copy(client);
    if (!hold.owns_lock()) return stopped();
    sync_map[key] = InStep{uploaded->etag, storage::manifest_modified_ms(folder, id), false, false};
    (void)write_agreed_copy(folder, id, merged->guide);
    return finished();
  }
  if (upload_cannot_go_on(uploaded.error())) return uploaded.error();
  // Also a 412: the next pass pushes the merge, or reconciles again when
  // the server moved on once more.
  return finished();
}

}  // namespace vorsel::server
