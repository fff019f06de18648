// Collections: the made ones in "collections.json", and the commands that
// make, rename, delete and fill them. A guide's collection lives in its own
// manifest; the file only remembers names no guide carries yet.

#include <algorithm>
#include <variant>

#include "json/print.hpp"
#include "library_files.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/text/clip.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/lookups.hpp"
#include "vorsel/library/program_library.hpp"

namespace vorsel::library {

namespace storage = recorder::storage;

namespace {

constexpr std::string_view kCollectionsFile = "collections.json";
constexpr std::array<Library, 3> kKinds = {Library::local, Library::folder, Library::server};

std::optional<Library> library_named(const std::string& name) {
  for (auto kind : kKinds)
    if (name_of(kind) == name) return kind;
  return std::nullopt;
}

MadeCollections parse_collections(std::string_view text) {
  json::Value tree = json::Value::parse(text, nullptr, false);
  if (tree.is_discarded() || !tree.is_object()) return {};
  MadeCollections made;
  for (const auto& [key, names] : tree.items()) {
    auto kind = library_named(key);
    if (!kind || !names.is_array()) return {};
    std::vector<std::string> list;
    for (const auto& name : names) {
      if (!name.is_string()) return {};
      list.push_back(name.get<std::string>());
    }
    made[*kind] = std::move(list);
  }
  return made;
}

std::string render_collections(const MadeCollections& made) {
  json::Ordered record = json::Ordered::object();
  for (auto kind : kKinds) {
    auto found = made.find(kind);
    if (found == made.end() || found->second.empty()) continue;
    json::Ordered names = json::Ordered::array();
    for (const auto& name : found->second) names.push_back(name);
    record[std::string(name_of(kind))] = std::move(names);
  }
  return json::indented_text(record);
}

void drop_empty(MadeCollections& made, Library library) {
  auto found = made.find(library);
  if (found != made.end() && found->second.empty()) made.erase(found);
}

void forget_name(MadeCollections& made, Library library, const std::string& name) {
  auto& list = made[library];
  list.erase(std::remove(list.begin(), list.end(), name), list.end());
  drop_empty(made, library);
}

}  // namespace

std::optional<std::string> clip_collection_name(std::string_view text) {
  return recorder::text::clip_text(text, storage::kCollectionLimit);
}

std::optional<std::string> guide_collection(const std::filesystem::path& store, const std::string& id) {
  auto read = storage::read_guide_manifest(store, id);
  if (!read) return std::nullopt;
  json::Value tree = json::Value::parse(read->second, nullptr, false);
  if (tree.is_discarded()) return std::nullopt;
  return storage::manifest_collection(tree);
}

std::vector<std::string> guides_in_collection(const std::filesystem::path& store, const std::string& name) {
  std::vector<std::string> ids;
  for (const auto& entry : storage::list_guide_folders(store)) {
    if (!std::holds_alternative<storage::probe::Readable>(entry.probe)) continue;
    if (guide_collection(store, entry.id) == name) ids.push_back(entry.id);
  }
  return ids;
}

MadeCollections ProgramLibrary::read_collections_file() {
  auto text = read_app_data_file(kCollectionsFile);
  if (!text) return {};
  return parse_collections(*text);
}

std::vector<std::string> ProgramLibrary::made_collections_of(Library library) {
  auto made = read_collections_file();
  auto found = made.find(library);
  return found == made.end() ? std::vector<std::string>{} : found->second;
}

bool ProgramLibrary::change_collections(const std::function<void(MadeCollections&)>& change) {
  std::lock_guard lock(collections_mutex_);
  MadeCollections made = read_collections_file();
  change(made);
  return write_app_data_file(kCollectionsFile, render_collections(made));
}

bool ProgramLibrary::forget_made_collection(Library library, const std::string& name) {
  return change_collections([&](MadeCollections& made) { forget_name(made, library, name); });
}

Outcome<std::string, CollectionFailure> ProgramLibrary::make_library_collection(AppHandle app, Library library,
                                                                                const std::string& name) {
  auto clipped = clip_collection_name(name);
  if (!clipped) return CollectionFailure::notStored;
  const bool stored = change_collections([&](MadeCollections& made) {
    auto& list = made[library];
    if (std::find(list.begin(), list.end(), *clipped) == list.end()) list.push_back(*clipped);
  });
  if (!stored) return CollectionFailure::notStored;
  // A name alone changes no guide: the listing stays and the sync has
  // nothing to look at.
  emit_library_changed_from_server(app);
  return *clipped;
}

Outcome<Nothing, Failed> ProgramLibrary::rename_library_collection(AppHandle app, Library library,
                                                                   const std::string& from, const std::string& to) {
  auto store = resolve_library(library);
  if (!store) return Failed{};
  auto target = clip_collection_name(to);
  if (!target) return Failed{};
  bool failed = false;
  for (const auto& id : guides_in_collection(store.value(), from))
    failed = !storage::store_guide_collection(store.value(), id, *target).ok() || failed;
  (void)change_collections([&](MadeCollections& made) {
    auto found = made.find(library);
    if (found == made.end()) return;
    std::vector<std::string> renamed;
    for (const auto& name : found->second) {
      const std::string& now = name == from ? *target : name;
      if (std::find(renamed.begin(), renamed.end(), now) == renamed.end()) renamed.push_back(now);
    }
    found->second = std::move(renamed);
    drop_empty(made, library);
  });
  storage::forget_library_listing();
  announce_library_change(app);
  if (failed) return Failed{};
  return Nothing{};
}

Outcome<Nothing, Failed> ProgramLibrary::delete_library_collection(AppHandle app, Library library,
                                                                   const std::string& name) {
  auto store = resolve_library(library);
  if (!store) return Failed{};
  bool failed = false;
  for (const auto& id : guides_in_collection(store.value(), name))
    failed = !storage::store_guide_collection(store.value(), id, std::nullopt).ok() || failed;
  (void)forget_made_collection(library, name);
  storage::forget_library_listing();
  announce_library_change(app);
  if (failed) return Failed{};
  return Nothing{};
}

Outcome<Nothing, Failed> ProgramLibrary::move_guide_to_collection(AppHandle app, Library library,
                                                                  const std::string& id,
                                                                  std::optional<std::string> collection) {
  auto store = resolve_library(library);
  if (!store) return Failed{};
  std::optional<std::string> target = collection ? clip_collection_name(*collection) : std::nullopt;
  const bool moved = storage::store_guide_collection(store.value(), id, target).ok();
  storage::forget_listed_guide(store.value(), id);
  if (moved && target) (void)forget_made_collection(library, *target);
  announce_library_change(app);
  if (!moved) return Failed{};
  return Nothing{};
}

}  // namespace vorsel::library
