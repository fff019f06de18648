// The save panel's commands: what would be saved, its title and zoom
// switch, saving the recording on hand as a guide (or writing an edit back
// over the guide it came from), appending it to a guide, opening a guide
// again for editing, and "editing.json", which keeps the edit's library
// across a restart.

#include <cctype>
#include <system_error>

#include "json/input.hpp"
#include "library_files.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/lookups.hpp"
#include "recorder/storage/titles.hpp"
#include "vorsel/library/program_library.hpp"

namespace vorsel::library {

namespace storage = recorder::storage;
using recorder::manifest::EditProblem;

namespace {

constexpr std::string_view kEditingFile = "editing.json";

// The engine's refusals carry the library's names.
SaveRefusal library_refusal(recorder::session::SaveRefusal refusal) {
  const std::string_view name = recorder::session::name_of(refusal);
  for (auto kind : {SaveRefusal::nothingToSave, SaveRefusal::recordingOnHand, SaveRefusal::changesOnHand,
                    SaveRefusal::noSuchGuide, SaveRefusal::notSaved, SaveRefusal::diskFull}) {
    if (name_of(kind) == name) return kind;
  }
  return SaveRefusal::notSaved;
}

SaveRefusal refusal_of(LibraryError error) {
  return error == LibraryError::away ? SaveRefusal::libraryAway : SaveRefusal::notSaved;
}

bool is_hex_id(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// What would be saved, from one look at the draft.
struct Look {
  std::string title;
  bool zoom_enabled = true;
  std::uint64_t steps = 0;
  std::string folder_name;
};

std::optional<Look> look_at_draft(recorder::session::Engine& engine) {
  auto snapshot = engine.current_draft_snapshot();
  if (!snapshot || !snapshot->header) return std::nullopt;
  Look look;
  const auto& header = *snapshot->header;
  look.title = header.title ? *header.title : storage::default_recording_title(header.started_at);
  look.zoom_enabled = header.zoom_enabled;
  for (const auto& step : snapshot->steps) look.steps += 1 + step.after.size();
  look.folder_name = snapshot->folder.filename().string();
  return look;
}

SaveView save_view_of(const Look& look, bool editing) {
  SaveView view = SaveView::object();
  view["title"] = look.title;
  view["zoomEnabled"] = look.zoom_enabled;
  view["steps"] = look.steps;
  view["editing"] = editing;
  return view;
}

SavedGuide saved_guide(Library library, const std::string& id, const std::string& title, std::uint64_t steps,
                       bool edited) {
  SavedGuide saved = SavedGuide::object();
  saved["library"] = std::string(name_of(library));
  saved["id"] = id;
  saved["title"] = title;
  saved["steps"] = steps;
  saved["edited"] = edited;
  return saved;
}

}  // namespace

// ------------------------------------------------------------ editing.json

std::optional<Edited> parse_editing_marker(std::string_view text) {
  int libraries = 0;
  int ids = 0;
  json::Value tree = json::Value::parse(
      text,
      [&](int depth, json::Value::parse_event_t event, json::Value& parsed) {
        if (event == json::Value::parse_event_t::key && depth == 1) {
          if (parsed == "library") ++libraries;
          if (parsed == "id") ++ids;
        }
        return true;
      },
      false);
  if (tree.is_discarded()) return std::nullopt;
  const json::Value* library = nullptr;
  const json::Value* id = nullptr;
  if (tree.is_object()) {
    // A repeated member: which of the two was meant is unknown.
    if (libraries != 1 || ids != 1) return std::nullopt;
    library = &tree["library"];
    id = &tree["id"];
  } else if (tree.is_array() && tree.size() == 2) {
    library = &tree[0];
    id = &tree[1];
  } else {
    return std::nullopt;
  }
  if (!id->is_string()) return std::nullopt;
  json::TreeInput in(*library);
  auto kind = read_library(in);
  if (!kind) return std::nullopt;
  return Edited{*kind, id->get<std::string>()};
}

std::string render_editing_marker(const Edited& edited) {
  json::Ordered record = json::Ordered::object();
  record["library"] = std::string(name_of(edited.library));
  record["id"] = edited.id;
  return record.dump();
}

void write_editing_marker(const std::optional<Edited>& edited) {
  auto base = storage::app_data_dir();
  if (!base) return;
  if (!edited) {
    std::error_code ignored;
    std::filesystem::remove(*base / kEditingFile, ignored);
    return;
  }
  // Through a temporary name like every other state file; a failure only
  // loses what a restart would restore.
  (void)write_app_data_file(kEditingFile, render_editing_marker(*edited));
}

std::optional<Edited> read_editing_marker() {
  auto text = read_app_data_file(kEditingFile);
  if (!text) return std::nullopt;
  return parse_editing_marker(*text);
}

std::vector<TurnedOnLibrary> libraries_holding_guide(const std::vector<TurnedOnLibrary>& libraries,
                                                     std::string_view id) {
  std::vector<TurnedOnLibrary> holding;
  if (!is_hex_id(id)) return holding;
  for (const auto& library : libraries) {
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::path(library.folder) / std::string(id), error))
      holding.push_back(library);
  }
  return holding;
}

// ------------------------------------------------------------ the commands

recorder::session::Engine& ProgramLibrary::engine() {
  return engine_ ? *engine_ : recorder::session::session_service();
}

std::optional<Library> ProgramLibrary::editing_library() {
  std::lock_guard lock(editing_mutex_);
  return editing_;
}

void ProgramLibrary::set_editing_library(std::optional<Library> library) {
  std::lock_guard lock(editing_mutex_);
  editing_ = library;
}

SaveView ProgramLibrary::draft_save_view() {
  auto look = look_at_draft(engine());
  if (!look) return SaveView();
  return save_view_of(*look, engine().current_session_view().editing);
}

Outcome<SaveView, EditProblem> ProgramLibrary::title_draft(AppHandle app, const std::string& title) {
  auto stored = engine().store_draft_title(app, title);
  if (!stored) return stored.error();
  SaveView view = draft_save_view();
  if (view.is_null()) return EditProblem::nothingToEdit;
  return view;
}

Outcome<SaveView, EditProblem> ProgramLibrary::set_draft_zoom(AppHandle app, bool enabled) {
  auto stored = engine().store_draft_zoom(app, enabled);
  if (!stored) return stored.error();
  SaveView view = draft_save_view();
  if (view.is_null()) return EditProblem::nothingToEdit;
  return view;
}

Outcome<SavedGuide, SaveRefusal> ProgramLibrary::save_draft_to_library(AppHandle app, std::optional<Library> library,
                                                                       std::optional<std::string> collection) {
  const auto look = look_at_draft(engine());
  const bool editing = engine().current_session_view().editing;
  Library chosen = Library::local;
  if (editing) {
    // An edit goes back where it came from, whatever the panel chose.
    chosen = editing_library().value_or(Library::local);
    collection.reset();
  } else if (library) {
    chosen = *library;
  } else {
    const auto on = turned_on_libraries(app);
    if (!on.empty()) chosen = on.front().library;
  }
  auto store = resolve_library(chosen);
  if (!store) return refusal_of(store.error());

  // A recording that is no marked edit never replaces a guide: after a
  // crash that lost "editing.json", a reopened copy of a guide that two
  // libraries hold would otherwise overwrite whichever one was chosen.
  std::optional<std::string> target;
  if (!editing && look && storage::folder_for_id(store.value(), look->folder_name)) target = storage::new_random_id();
  auto stored = engine().store_draft_in_library(app, store.value(), target);
  if (!stored) return library_refusal(stored.error());
  const std::string& id = stored.value();

  set_editing_library(std::nullopt);
  write_editing_marker(std::nullopt);
  if (!editing && collection) {
    if (auto name = clip_collection_name(*collection)) {
      (void)storage::store_guide_collection(store.value(), id, *name);
      (void)forget_made_collection(chosen, *name);
    }
  }
  storage::forget_listed_guide(store.value(), id);
  // Made now, while the guide is at hand, so the card the announcement
  // brings finds its cover ready.
  storage::keep_list_size_cover_of(store.value(), id);
  announce_library_change(app);
  return saved_guide(chosen, id, look ? look->title : std::string(), look ? look->steps : 0, editing);
}

Outcome<SavedGuide, SaveRefusal> ProgramLibrary::add_draft_to_library_guide(AppHandle app, Library library,
                                                                            const std::string& id) {
  auto store = resolve_library(library);
  if (!store) return refusal_of(store.error());
  auto probed = storage::probe_guide_folder(store.value(), id);
  const auto* readable = probed ? std::get_if<storage::probe::Readable>(&*probed) : nullptr;
  if (!readable) return SaveRefusal::noSuchGuide;
  // The guide's title before the steps go in; the added steps are counted,
  // not the guide's new total.
  const std::string title = storage::guide_title_or_date(readable->manifest);
  const auto look = look_at_draft(engine());
  auto added = engine().add_draft_to_guide(app, store.value(), id);
  if (!added) return library_refusal(added.error());
  storage::forget_listed_guide(store.value(), id);
  storage::keep_list_size_cover_of(store.value(), id);
  announce_library_change(app);
  return saved_guide(library, id, title, look ? look->steps : 0, false);
}

Outcome<Nothing, SaveRefusal> ProgramLibrary::open_guide_for_editing(AppHandle app, Library library,
                                                                     const std::string& id) {
  auto store = resolve_library(library);
  if (!store) return refusal_of(store.error());
  auto opened = engine().open_guide_for_review(app, store.value(), id);
  if (opened) {
    set_editing_library(library);
    write_editing_marker(Edited{library, id});
  }
  // A refusal may have discarded an unchanged edit: the pages hear of it too.
  storage::forget_library_listing();
  announce_library_change(app);
  if (!opened) return library_refusal(opened.error());
  return Nothing{};
}

void ProgramLibrary::check_editing_marker(AppHandle app) {
  if (auto marker = read_editing_marker()) {
    auto store = resolve_library(marker->library);
    std::optional<std::filesystem::path> from;
    if (store) from = store.value();
    if (engine().emit_editing_state(app, marker->id, from)) {
      set_editing_library(marker->library);
      return;
    }
  }
  if (auto held = engine().held_recording_id()) {
    const auto holding = libraries_holding_guide(turned_on_libraries(app), *held);
    if (holding.size() == 1 && engine().emit_editing_state(app, *held, std::filesystem::path(holding[0].folder))) {
      set_editing_library(holding[0].library);
      return;
    }
  }
  write_editing_marker(std::nullopt);
}

}  // namespace vorsel::library
