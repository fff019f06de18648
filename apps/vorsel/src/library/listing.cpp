// What the Library window reads: one view per library that is set up, the
// guides of the libraries that are on, and the search; and the housekeeping
// of single guides.

#include <algorithm>
#include <iterator>
#include <set>

#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/imports.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/place.hpp"
#include "recorder/storage/titles.hpp"
#include "vorsel/library/program_library.hpp"

namespace vorsel::library {

namespace storage = recorder::storage;

namespace {

constexpr std::array<Library, 3> kListedKinds = {Library::local, Library::folder, Library::server};

json::Ordered text_or_null(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

json::Ordered names(const std::vector<std::string>& list) {
  json::Ordered out = json::Ordered::array();
  for (const auto& name : list) out.push_back(name);
  return out;
}

// The library in front, then the record's own members in their order.
json::Ordered tagged(Library library, const json::Ordered& record) {
  json::Ordered out = json::Ordered::object();
  out["library"] = std::string(name_of(library));
  for (const auto& [key, value] : record.items()) out[key] = value;
  return out;
}

std::optional<std::string> last_component(const std::filesystem::path& folder) {
  auto path = folder;
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  if (!path.has_filename()) return std::nullopt;
  return storage::name_as_text(path.filename());
}

}  // namespace

std::optional<LibraryView> ProgramLibrary::build_library_view(Library library) {
  auto store = resolve_library(library);
  if (!store && store.error() == LibraryError::absent) return std::nullopt;
  std::optional<std::string> name;
  std::optional<std::string> folder;
  if (library == Library::folder) {
    if (auto place = storage::library_folder_from_place()) {
      folder = storage::name_as_text(*place);
      name = last_component(*place);
    }
  } else if (library == Library::server) {
    if (auto pairing = server_side().paired()) name = pairing->name ? *pairing->name : pairing->address;
  }
  const auto made = made_collections_of(library);
  std::set<std::string> collections(made.begin(), made.end());
  std::uint64_t guides = 0;
  if (store) {
    auto summary = storage::summarize_folder_guides(store.value());
    guides = summary.guides;
    collections.insert(summary.collections.begin(), summary.collections.end());
  }
  LibraryView view = json::Ordered::object();
  view["library"] = std::string(name_of(library));
  view["on"] = !libraries_off()[static_cast<std::size_t>(library)];
  view["away"] = !store && store.error() == LibraryError::away;
  view["name"] = text_or_null(name);
  view["folder"] = text_or_null(folder);
  view["guides"] = guides;
  view["made"] = names(made);
  view["collections"] = names(std::vector<std::string>(collections.begin(), collections.end()));
  return view;
}

std::vector<LibraryView> ProgramLibrary::list_library_views(AppHandle) {
  std::vector<LibraryView> views;
  for (auto kind : kListedKinds)
    if (auto view = build_library_view(kind)) views.push_back(std::move(*view));
  return views;
}

std::vector<LibraryGuideEntry> ProgramLibrary::list_guides_of_libraries(AppHandle app) {
  const auto on = turned_on_libraries(app);
  std::vector<std::filesystem::path> folders;
  for (const auto& library : on) folders.emplace_back(library.folder);
  auto lists = storage::list_folder_guides(folders);
  std::vector<LibraryGuideEntry> entries;
  for (std::size_t i = 0; i < on.size() && i < lists.size(); ++i) {
    // A guide being written, or one whose manifest is gone, shows as a
    // guide that cannot be read, so that the user sees it and may delete it.
    auto& list = lists[i];
    auto held = storage::unlisted_guide_folders(folders[i], list);
    if (!held.empty()) {
      list.insert(list.end(), std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
      std::sort(list.begin(), list.end(), [](const storage::ListedGuide& a, const storage::ListedGuide& b) {
        return a.savedAt != b.savedAt ? a.savedAt > b.savedAt : a.id < b.id;
      });
    }
    for (const auto& guide : list) entries.push_back(tagged(on[i].library, storage::listed_guide_json(guide)));
  }
  return entries;
}

void ProgramLibrary::warm_guide_listing(AppHandle app) {
  std::vector<std::filesystem::path> folders;
  for (const auto& library : turned_on_libraries(app)) folders.emplace_back(library.folder);
  (void)storage::list_folder_guides(folders);
}

std::vector<SearchHit> ProgramLibrary::search_library_guides(AppHandle app, const std::string& query) {
  std::vector<SearchHit> hits;
  for (const auto& library : turned_on_libraries(app))
    for (const auto& hit : storage::search_folder_guides(library.folder, query))
      hits.push_back(tagged(library.library, storage::folder_hit_json(hit)));
  return hits;
}

// ------------------------------------------------------------ housekeeping

Outcome<Nothing, Failed> ProgramLibrary::rename_library_guide(AppHandle app, Library library, const std::string& id,
                                                              const std::string& title) {
  auto store = resolve_library(library);
  if (!store) return Failed{};
  const bool renamed = storage::clip_guide_title(store.value(), id, title).ok();
  storage::forget_listed_guide(store.value(), id);
  announce_library_change(app);
  if (!renamed) return Failed{};
  return Nothing{};
}

Outcome<std::string, Failed> ProgramLibrary::duplicate_library_guide(AppHandle app, Library library,
                                                                     const std::string& id) {
  auto store = resolve_library(library);
  if (!store) return Failed{};
  auto copy = storage::copy_guide_folder(store.value(), id);
  if (copy) storage::keep_list_size_cover_of(store.value(), copy.value());
  announce_library_change(app);
  if (!copy) return Failed{};
  return std::move(copy).value();
}

Outcome<Nothing, Failed> ProgramLibrary::delete_library_guide(AppHandle app, Library library, const std::string& id) {
  auto store = resolve_library(library);
  if (!store) return Failed{};
  const bool deleted = storage::delete_guide_folder(store.value(), id).ok();
  if (deleted && library == Library::server) {
    server_side().mark_guide_deleted(id);
  }
  storage::forget_library_listing();
  announce_library_change(app);
  if (!deleted) return Failed{};
  return Nothing{};
}

}  // namespace vorsel::library
