#pragma once

// The program's guide library: how each library resolves to its store
// folder, the switches in "libraries.json", the made collections in
// "collections.json", the views and listings the pages read, search,
// housekeeping of single guides, and the folder library's place, the backup
// and revealing a library's folder.

#include <array>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorsel/library/service.hpp"

namespace vorsel::files {
class Service;
}
namespace recorder::session {
class Engine;
}

namespace vorsel::library {

// Why a library gave no store folder: not set up, set up but not reachable,
// or any other failure of the storage layer.
enum class LibraryError { absent, away, failed };

// What the library needs of the library-server connection.
struct Pairing {
  std::optional<std::string> name;
  std::string address;
};
enum class Reach { unknown, inStep, unreachable, unpaired, notTheServer, refused };

class ServerSide {
 public:
  virtual ~ServerSide() = default;
  // None while no server is paired.
  virtual std::optional<Pairing> paired() = 0;
  // The reach the server watcher last recorded, read under its lock.
  virtual Reach reach() = 0;
  // A guide of the server library was deleted here; the next sync deletes
  // it on the server too.
  virtual void mark_guide_deleted(const std::string& id) = 0;
};

// Pairs nothing, so the server library is absent.
ServerSide& no_pairing();

// Made collections per library, each list in the order its names were made.
using MadeCollections = std::map<Library, std::vector<std::string>>;

// The one rule every stored collection name passes: white space collapsed,
// at most 64 characters; none when nothing is left.
std::optional<std::string> clip_collection_name(std::string_view text);

// The guide open for editing, as "editing.json" keeps it.
struct Edited {
  Library library = Library::local;
  std::string id;
  bool operator==(const Edited&) const = default;
};
// An object with both members in any order (others skipped, a repeated one
// fails) or the array [library, id]; none for anything else.
std::optional<Edited> parse_editing_marker(std::string_view text);
std::string render_editing_marker(const Edited& edited);
// Failures are ignored: a missing marker only loses the edit's library.
void write_editing_marker(const std::optional<Edited>& edited);
std::optional<Edited> read_editing_marker();

// The libraries among `libraries` whose store holds a folder named `id`
// (32 hexadecimal digits of either case), whatever the folder holds.
std::vector<TurnedOnLibrary> libraries_holding_guide(const std::vector<TurnedOnLibrary>& libraries,
                                                     std::string_view id);

// `library://changed` to every window, and a wake of the server sync.
void announce_library_change(AppHandle app);
// `library://changed` only: the change came from the server.
void emit_library_changed_from_server(AppHandle app);

// The name of the guide-file filter of every guide-file dialog: looked up
// once, in the language of that moment, and kept until exit.
const std::string& qmf_file_word();

class ProgramLibrary final : public Service {
 public:
  struct Options {
    ServerSide* server = nullptr;  // none: `no_pairing`
    files::Service* files = nullptr;
    // Whether the folder library's recorded folder is a folder (links
    // followed); tests hold it to show that a hung share stalls one thread.
    std::function<bool(const std::filesystem::path&)> folder_present;
    // None: the program's session engine.
    recorder::session::Engine* engine = nullptr;
  };
  ProgramLibrary();
  explicit ProgramLibrary(Options options);

  // The library-server connection and the guide-file owner install theirs.
  void set_server_side(ServerSide* server);
  void set_files(files::Service* files);

  Outcome<std::filesystem::path, LibraryError> resolve_library(Library library);
  // The kinds turned off; none when the file is missing or does not read.
  std::array<bool, 3> libraries_off();
  // False when the file could not be written.
  bool store_library_on(Library library, bool on);

  MadeCollections read_collections_file();
  std::vector<std::string> made_collections_of(Library library);
  // The name leaves the library's made collections; false when the file
  // could not be written.
  bool forget_made_collection(Library library, const std::string& name);

  // The library of the guide open for editing.
  std::optional<Library> editing_library();

  // ----------------------------------------------------------- Service
  SaveView draft_save_view() override;
  Outcome<SaveView, recorder::manifest::EditProblem> title_draft(AppHandle app, const std::string& title) override;
  Outcome<SaveView, recorder::manifest::EditProblem> set_draft_zoom(AppHandle app, bool enabled) override;
  Outcome<SavedGuide, SaveRefusal> save_draft_to_library(AppHandle app, std::optional<Library> library,
                                                         std::optional<std::string> collection) override;
  Outcome<SavedGuide, SaveRefusal> add_draft_to_library_guide(AppHandle app, Library library,
                                                              const std::string& id) override;
  Outcome<Nothing, SaveRefusal> open_guide_for_editing(AppHandle app, Library library, const std::string& id) override;
  void check_editing_marker(AppHandle app) override;

  std::vector<TurnedOnLibrary> turned_on_libraries(AppHandle) override;
  std::optional<std::string> library_folder_from_place(AppHandle) override;
  bool turn_library_on(AppHandle app, Library library, bool on) override;

  std::vector<LibraryView> list_library_views(AppHandle app) override;
  std::vector<LibraryGuideEntry> list_guides_of_libraries(AppHandle app) override;
  // Blocking pool: one pass of the listing over the turned-on libraries,
  // which leaves its cache filled for the commands that follow.
  void warm_guide_listing(AppHandle app);
  // Returns once the passes started by the Library window's first opening
  // have ended.
  void wait_for_warm_listing();
  std::vector<SearchHit> search_library_guides(AppHandle app, const std::string& query) override;

  Outcome<std::string, CollectionFailure> make_library_collection(AppHandle app, Library library,
                                                                  const std::string& name) override;
  Outcome<Nothing, Failed> rename_library_collection(AppHandle app, Library library, const std::string& from,
                                                     const std::string& to) override;
  Outcome<Nothing, Failed> delete_library_collection(AppHandle app, Library library,
                                                     const std::string& name) override;
  Outcome<Nothing, Failed> move_guide_to_collection(AppHandle app, Library library, const std::string& id,
                                                    std::optional<std::string> collection) override;

  Outcome<Nothing, Failed> rename_library_guide(AppHandle app, Library library, const std::string& id,
                                                const std::string& title) override;
  Outcome<std::string, Failed> duplicate_library_guide(AppHandle app, Library library,
                                                       const std::string& id) override;
  Outcome<Nothing, Failed> delete_library_guide(AppHandle app, Library library, const std::string& id) override;

  Outcome<bool, Failed> choose_folder_library(AppHandle app) override;
  Outcome<bool, ExportError> write_library_backup(AppHandle app) override;
  bool reveal_library_folder(AppHandle app, Library library) override;
  // Main thread: the Library window, made when needed, raised and told that
  // a guide file given at start-up was read.
  void emit_library_import(AppHandle app) override;

  void show_library_window(AppHandle app) override;
  // Main thread: makes the Library window, or raises it.
  void open_library_window(AppHandle app);
  void present_guide(AppHandle app, Library library, const std::string& id) override;
  Outcome<PresentedGuide, SaveRefusal> read_presented_guide(AppHandle app) override;
  bool open_presented_step_link(AppHandle app, std::uint64_t seq) override;
  bool set_viewer_window_fullscreen(AppHandle app, bool on) override;
  void close_viewer_window(AppHandle app) override;
  void forget_presented_guide(AppHandle app) override;

 private:
  struct Presented {
    Library library = Library::local;
    std::string id;
  };
  // A copy of the slot; none while nothing is presented.
  std::optional<Presented> presented_now();

  std::optional<LibraryView> build_library_view(Library library);
  recorder::session::Engine& engine();
  void set_editing_library(std::optional<Library> library);
  ServerSide& server_side();
  files::Service* files_service();
  bool folder_present(const std::filesystem::path& folder);
  // Read, change and write "collections.json" under its lock; false when
  // the write failed.
  bool change_collections(const std::function<void(MadeCollections&)>& change);

  std::mutex owners_mutex_;
  ServerSide* server_;
  files::Service* files_;
  std::function<bool(const std::filesystem::path&)> folder_check_;
  recorder::session::Engine* engine_;

  // Held for one read or write of the value, never across an engine call.
  std::mutex editing_mutex_;
  std::optional<Library> editing_;

  // One mutex over the read, change and write of each file: its writers run
  // on the main thread and on the pool.
  std::mutex switches_mutex_;
  std::mutex collections_mutex_;

  // The guide the Viewer shows. Held only to copy or replace the pair,
  // never across file or window work.
  std::mutex presented_mutex_;
  // The listing passes under way for a first opening.
  std::mutex warming_mutex_;
  std::condition_variable warmed_;
  int warming_ = 0;
  Library presented_library_ = Library::local;
  std::optional<std::string> presented_id_;

  // The folder check in flight: later callers wait for its answer, so a
  // share that does not answer holds one thread, not one per call.
  std::mutex check_mutex_;
  std::optional<std::filesystem::path> checking_;
  std::shared_future<bool> check_;
};

// The program's one library, made on first use and kept until exit.
ProgramLibrary& program_library();

}  // namespace vorsel::library
