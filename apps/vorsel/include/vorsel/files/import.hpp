#pragma once

// The import side of guide files: a guide file's guides as library guides,
// and the app entries of a presented guide.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "qmf/error.hpp"
#include "qmf/import.hpp"
#include "qmf/records.hpp"
#include "recorder/storage/guide_steps.hpp"
#include "recorder/storage/imports.hpp"
#include "recorder/storage/pictures.hpp"
#include "vorsel/files/service.hpp"

namespace vorsel::files {

// The app a presented step was recorded in; `icon` is the picture address
// of its icon, none when the desktop has none.
struct GuideApp {
  std::uint64_t seq = 0;
  std::string key;
  std::string name;
  std::optional<std::string> icon;
  bool operator==(const GuideApp&) const = default;
};

// One presentation's icon addresses by app key: each key's icon is asked
// for once, and none is remembered as well as an address.
using AppAddresses = std::unordered_map<std::string, std::optional<std::string>>;

// The step's app as its metadata names it, with the icon registered under a
// new id in `icons` the first time its key is met. None when the metadata
// names no app.
std::optional<GuideApp> collect_step_app(const platform::desktop::Desktop& desktop, AppAddresses& addresses,
                                         recorder::storage::IconTable& icons,
                                         const recorder::storage::DraftStep& step);
// The same over the installed desktop.
std::optional<GuideApp> collect_step_app(AppAddresses& addresses, recorder::storage::IconTable& icons,
                                         const recorder::storage::DraftStep& step);

// ------------------------------------------------------ guides from files

// The file's guide as a library guide; none when no step has its picture
// in the file. An environment counts when it names "windows", "macos" or
// `running_system`, the system this program runs on; the two-argument form
// asks the installed desktop for it.
std::optional<recorder::storage::IncomingGuide> guide_from_file(const qmf::MediaEntries& media,
                                                                const qmf::Guide& guide,
                                                                std::string_view running_system);
std::optional<recorder::storage::IncomingGuide> guide_from_file(const qmf::MediaEntries& media,
                                                                const qmf::Guide& guide);

// A guide file's library guides with the program that wrote it.
struct ReadGuides {
  qmf::CreatedBy createdBy;
  std::vector<recorder::storage::IncomingGuide> guides;
};

// A failure of the guide-file reader as the import refuses it.
ImportRefusal import_refusal_of(const qmf::QmfError& error);

// The guides of a guide file held in memory, in the envelope's order; never
// an empty list. Touches no slot.
std::variant<std::vector<recorder::storage::IncomingGuide>, ImportRefusal> read_guides_from_bytes(
    std::string_view bytes);
// The same for a file on disk.
std::variant<ReadGuides, ImportRefusal> read_guides_from_file(const std::filesystem::path& path);

// --------------------------------------------------------------- import

// What the import needs of the program's library.
class ImportLibraries {
 public:
  virtual ~ImportLibraries() = default;
  virtual std::vector<library::TurnedOnLibrary> turned_on_libraries(AppHandle app) = 0;
  // None when the library is off, away or cannot be resolved.
  virtual std::optional<std::filesystem::path> resolve_library(Library library) = 0;
  // A failure is ignored.
  virtual void forget_made_collection(Library library, const std::string& name) = 0;
  // `library://changed` to every window and the sync's wake.
  virtual void announce_library_change(AppHandle app) = 0;
};

// The program's library behind that seam.
ImportLibraries& program_import_libraries();

// {kind: "read", view}, or {kind: "refused", why}: how the start-up reading
// of a guide file answers.
ReadImportAnswer read_answer(const std::variant<qmf::ImportView, ImportRefusal>& read);

// The import of guide files: the waiting-import slot that a read fills and
// a confirmation takes, and the commands over it. Each slot is held under
// its own mutex only to put, take or clear it.
class GuideImport {
 public:
  explicit GuideImport(ImportLibraries& libraries);

  // The user picks a guide file over the Library window. None when the
  // dialog was cancelled; both slots are then left alone.
  Outcome<std::optional<qmf::ImportView>, ImportRefusal> choose_and_read_import(AppHandle app);
  // Reads the file against the libraries; only a successful read replaces
  // what waited, and `fill` is then the slot's fill count it made.
  std::variant<qmf::ImportView, ImportRefusal> read_import_file(const std::string& path,
                                                               const std::vector<library::TurnedOnLibrary>& libraries,
                                                               std::uint64_t* fill = nullptr);
  // Files what waits; answers how many guides were filed.
  Outcome<std::int64_t, ImportRefusal> import_into_library(AppHandle app, Library library, bool as_in_file,
                                                           std::optional<std::string> collection,
                                                           const std::vector<std::uint64_t>& replace,
                                                           const std::vector<std::uint64_t>& skip);
  void clear_waiting_import();

  // How many reads have filled the waiting slot so far.
  std::uint64_t waiting_fill();
  // Tests: how many guides wait.
  std::size_t waiting_count();

 private:
  ImportLibraries& libraries_;
  std::mutex waiting_mutex_;
  std::vector<recorder::storage::IncomingGuide> waiting_;
  std::uint64_t fills_ = 0;
};

// The program's one import, over the program's library.
GuideImport& program_import();

// The files owner's import half: the export half is built over it.
class ImportFiles : public Service {
 public:
  explicit ImportFiles(GuideImport& import) : import_(import) {}
  Outcome<json::Ordered, ImportRefusal> choose_and_read_import(AppHandle app) override;
  Outcome<std::int64_t, ImportRefusal> import_into_library(AppHandle app, Library library, bool as_in_file,
                                                           std::optional<std::string> collection,
                                                           std::vector<std::uint64_t> replace,
                                                           std::vector<std::uint64_t> skip) override;
  void clear_waiting_import() override;
  OpenedRead read_import_file(AppHandle app, const std::string& path,
                              const std::vector<library::TurnedOnLibrary>& libraries) override;
  std::uint64_t waiting_fill() override;

 private:
  GuideImport& import_;
};

// The files owner of the import alone, until the export half is built over it.
Service& program_import_files();

}  // namespace vorsel::files
