#pragma once

// What the app's commands need of the guide library: saving the recording
// on hand as a guide, the libraries, their guides and collections, and the
// viewer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/read.hpp"
#include "json/value.hpp"
#include "recorder/program/command.hpp"
#include "recorder/program/outcome.hpp"
#include "recorder/records/manifest/answers.hpp"

namespace vorsel::library {

using recorder::dispatch::AppHandle;
using recorder::dispatch::Failed;
using recorder::dispatch::Nothing;
using recorder::dispatch::Outcome;

// The app data library, the folder library the user chose, and the local
// copy of the paired library server.
enum class Library { local, folder, server };
std::string_view name_of(Library library);
json::Result<Library> read_library(json::Input& in);

enum class SaveRefusal { nothingToSave, recordingOnHand, changesOnHand, noSuchGuide, notSaved, libraryAway, notAllowed, diskFull };
std::string_view name_of(SaveRefusal refusal);

// Why a guide could not leave the library as a file; the backup shares it
// with the export commands.
enum class ExportError { noSuchGuide, notRedacted, notWritten, notAllowed, pictureDamaged, diskFull };
std::string_view name_of(ExportError error);

// The two failures of making a collection.
enum class CollectionFailure { notStored, notAllowed };

// Records the library writes itself. The listed ones keep their members in
// the order they are written, as the pages read them.
using SaveView = json::Ordered;
using SavedGuide = json::Ordered;
using LibraryView = json::Ordered;
using LibraryGuideEntry = json::Ordered;
using SearchHit = json::Ordered;
// Null when there is nothing to present.
using PresentedGuide = json::Ordered;

// A library that is turned on and resolves, with the folder its guides
// are stored in.
struct TurnedOnLibrary {
  Library library = Library::local;
  std::string folder;
};

class Service {
 public:
  virtual ~Service() = default;

  // Null while no recording with a draft is on hand.
  virtual SaveView draft_save_view() { recorder::dispatch::unwired(); }
  virtual Outcome<SaveView, recorder::manifest::EditProblem> title_draft(AppHandle, const std::string&) {
    recorder::dispatch::unwired();
  }
  virtual Outcome<SaveView, recorder::manifest::EditProblem> set_draft_zoom(AppHandle, bool) { recorder::dispatch::unwired(); }
  virtual Outcome<SavedGuide, SaveRefusal> save_draft_to_library(AppHandle, std::optional<Library>,
                                                                 std::optional<std::string> /*collection*/) {
    recorder::dispatch::unwired();
  }
  virtual Outcome<SavedGuide, SaveRefusal> add_draft_to_library_guide(AppHandle, Library, const std::string&) {
    recorder::dispatch::unwired();
  }
  virtual std::vector<LibraryGuideEntry> list_guides_of_libraries(AppHandle) { recorder::dispatch::unwired(); }
  virtual std::vector<LibraryView> list_library_views(AppHandle) { recorder::dispatch::unwired(); }
  virtual Outcome<Nothing, SaveRefusal> open_guide_for_editing(AppHandle, Library, const std::string&) {
    recorder::dispatch::unwired();
  }
  // Start-up, after an interrupted recording came back: whether it is the
  // edit of a library guide.
  virtual void check_editing_marker(AppHandle) { recorder::dispatch::unwired(); }
  // Failed: "notDeleted".
  virtual Outcome<Nothing, Failed> delete_library_guide(AppHandle, Library, const std::string&) {
    recorder::dispatch::unwired();
  }
  // The rest fail with "notSaved".
  virtual Outcome<Nothing, Failed> move_guide_to_collection(AppHandle, Library, const std::string& /*id*/,
                                                            std::optional<std::string> /*collection*/) {
    recorder::dispatch::unwired();
  }
  virtual Outcome<std::string, CollectionFailure> make_library_collection(AppHandle, Library, const std::string&) {
    recorder::dispatch::unwired();
  }
  virtual Outcome<Nothing, Failed> rename_library_collection(AppHandle, Library, const std::string& /*from*/,
                                                             const std::string& /*to*/) {
    recorder::dispatch::unwired();
  }
  virtual Outcome<Nothing, Failed> delete_library_collection(AppHandle, Library, const std::string&) {
    recorder::dispatch::unwired();
  }
  virtual Outcome<Nothing, Failed> rename_library_guide(AppHandle, Library, const std::string& /*id*/,
                                                        const std::string& /*title*/) {
    recorder::dispatch::unwired();
  }
  virtual Outcome<std::string, Failed> duplicate_library_guide(AppHandle, Library, const std::string&) {
    recorder::dispatch::unwired();
  }
  virtual std::vector<SearchHit> search_library_guides(AppHandle, const std::string& /*query*/) {
    recorder::dispatch::unwired();
  }
  virtual void show_library_window(AppHandle) { recorder::dispatch::unwired(); }
  // The libraries on, in the order local, folder, server.
  virtual std::vector<TurnedOnLibrary> turned_on_libraries(AppHandle) { recorder::dispatch::unwired(); }
  // Main thread: opens or raises the Library window and tells its page
  // that a guide file was read at launch.
  virtual void emit_library_import(AppHandle) { recorder::dispatch::unwired(); }
  // The folder library's folder as the library's place file names it;
  // none when no folder is chosen. Whether it exists is not asked.
  virtual std::optional<std::string> library_folder_from_place(AppHandle) { recorder::dispatch::unwired(); }
  // The Viewer went: the guide it showed is forgotten.
  virtual void forget_presented_guide(AppHandle) { recorder::dispatch::unwired(); }
  virtual void present_guide(AppHandle, Library, const std::string&) { recorder::dispatch::unwired(); }
  virtual Outcome<PresentedGuide, SaveRefusal> read_presented_guide(AppHandle) {
    recorder::dispatch::unwired();
  }
  virtual bool open_presented_step_link(AppHandle, std::uint64_t /*seq*/) { recorder::dispatch::unwired(); }
  virtual bool set_viewer_window_fullscreen(AppHandle, bool) { recorder::dispatch::unwired(); }
  virtual void close_viewer_window(AppHandle) { recorder::dispatch::unwired(); }
  virtual bool reveal_library_folder(AppHandle, Library) { recorder::dispatch::unwired(); }
  // Also wakes the library-server sync.
  virtual bool turn_library_on(AppHandle, Library, bool) { recorder::dispatch::unwired(); }
  // Failed: "notWritable"; false when the user cancelled.
  virtual Outcome<bool, Failed> choose_folder_library(AppHandle) { recorder::dispatch::unwired(); }
  virtual Outcome<bool, ExportError> write_library_backup(AppHandle) { recorder::dispatch::unwired(); }
};

}  // namespace vorsel::library
