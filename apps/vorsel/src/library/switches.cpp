// Where each library lives, the on/off switches of "libraries.json", and
// the change notices.

#include <fstream>
#include <iterator>
#include <system_error>

#include "json/input.hpp"
#include "json/print.hpp"
#include "library_files.hpp"
#include "recorder/records/storage/atomic.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/session/windows/registry.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/place.hpp"
#include "vorsel/dispatch/library_sync.hpp"
#include "vorsel/library/program_library.hpp"

namespace vorsel::library {

namespace storage = recorder::storage;

namespace {

constexpr std::string_view kLibrariesFile = "libraries.json";
constexpr std::array<Library, 3> kSwitchKinds = {Library::local, Library::folder, Library::server};

class NoPairing final : public ServerSide {
 public:
  std::optional<Pairing> paired() override { return std::nullopt; }
  Reach reach() override { return Reach::unpaired; }
  void mark_guide_deleted(const std::string&) override {}
};

bool is_folder(const std::filesystem::path& folder) {
  std::error_code error;
  return std::filesystem::is_directory(folder, error);
}

Outcome<std::filesystem::path, LibraryError> from_stored(storage::Stored<std::filesystem::path> folder) {
  if (!folder) return LibraryError::failed;
  return *folder;
}

// The "off" list of the record, or none when the text is not the record.
std::optional<std::array<bool, 3>> read_off(std::string_view text) {
  // A repeated "off" is not the record: which of the two holds is unknown.
  int offs = 0;
  json::Value tree = json::Value::parse(
      text,
      [&offs](int depth, json::Value::parse_event_t event, json::Value& parsed) {
        if (event == json::Value::parse_event_t::key && depth <= 1 && parsed == "off") ++offs;
        return true;
      },
      false);
  if (tree.is_discarded() || offs > 1) return std::nullopt;
  json::Value list = json::Value::array();
  if (tree.is_object()) {
    auto off = tree.find("off");
    if (off != tree.end()) list = *off;
  } else if (tree.is_array() && tree.size() == 1) {
    list = tree[0];
  } else {
    return std::nullopt;
  }
  if (!list.is_array()) return std::nullopt;
  std::array<bool, 3> off{};
  for (const auto& element : list) {
    json::TreeInput in(element);
    auto kind = read_library(in);
    if (!kind) return std::nullopt;
    off[static_cast<std::size_t>(*kind)] = true;
  }
  return off;
}

}  // namespace

std::optional<std::string> read_app_data_file(std::string_view name) {
  auto base = storage::app_data_dir();
  if (!base) return std::nullopt;
  std::error_code error;
  const auto path = *base / name;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

bool write_app_data_file(std::string_view name, std::string_view bytes) {
  auto base = storage::app_data_dir();
  if (!base) return false;  // no data folder
  std::error_code error;
  std::filesystem::create_directories(*base, error);
  if (error) return false;
  const auto target = *base / name;
  auto temporary = target;
  temporary += ".part";
  return !storage::write_file_through(temporary, target, bytes, true);
}

ServerSide& no_pairing() {
  static NoPairing none;
  return none;
}

void announce_library_change(AppHandle app) {
  emit_library_changed_from_server(app);
  dispatch::library_sync_notifier().wake();
}

void emit_library_changed_from_server(AppHandle app) {
  if (app.shell) app.shell->emit_all("library://changed", nullptr);
}

void ProgramLibrary::emit_library_import(AppHandle app) {
  if (!app.shell) return;
  open_library_window(app);
  (void)app.shell->emit_to("library", "library://import", nullptr);
}

ProgramLibrary::ProgramLibrary() : ProgramLibrary(Options{}) {}

ProgramLibrary::ProgramLibrary(Options options)
    : server_(options.server ? options.server : &no_pairing()),
      files_(options.files),
      folder_check_(options.folder_present ? std::move(options.folder_present) : is_folder),
      engine_(options.engine) {}

void ProgramLibrary::set_server_side(ServerSide* server) {
  std::lock_guard lock(owners_mutex_);
  server_ = server ? server : &no_pairing();
}

void ProgramLibrary::set_files(files::Service* files) {
  std::lock_guard lock(owners_mutex_);
  files_ = files;
}

ServerSide& ProgramLibrary::server_side() {
  std::lock_guard lock(owners_mutex_);
  return *server_;
}

files::Service* ProgramLibrary::files_service() {
  std::lock_guard lock(owners_mutex_);
  return files_;
}

bool ProgramLibrary::folder_present(const std::filesystem::path& folder) {
  std::promise<bool> mine;
  std::shared_future<bool> answer;
  bool asking = false;
  {
    std::lock_guard lock(check_mutex_);
    if (checking_ && *checking_ == folder) {
      answer = check_;
    } else {
      checking_ = folder;
      check_ = mine.get_future().share();
      answer = check_;
      asking = true;
    }
  }
  if (asking) {
    bool present = false;
    try {
      present = folder_check_(folder);
    } catch (...) {
      present = false;
    }
    mine.set_value(present);
    std::lock_guard lock(check_mutex_);
    // A check of another folder may have taken the slot meanwhile.
    if (checking_ && *checking_ == folder) checking_.reset();
  }
  return answer.get();
}

Outcome<std::filesystem::path, LibraryError> ProgramLibrary::resolve_library(Library library) {
  switch (library) {
    case Library::local:
      return from_stored(storage::library_dir());
    case Library::folder: {
      auto place = storage::library_folder_from_place();
      if (!place) return LibraryError::absent;
      if (!folder_present(*place)) return LibraryError::away;
      return storage::library_dir_in(*place);
    }
    case Library::server: {
      auto& server = server_side();
      // A disconnected pairing keeps its guides in view: those waiting to
      // publish can still be opened and exported before the user leaves.
      if (!server.paired()) return LibraryError::absent;
      return from_stored(storage::server_library_dir());
    }
  }
  return LibraryError::failed;
}

std::array<bool, 3> ProgramLibrary::libraries_off() {
  auto text = read_app_data_file(kLibrariesFile);
  if (!text) return {};
  return read_off(*text).value_or(std::array<bool, 3>{});
}

bool ProgramLibrary::store_library_on(Library library, bool on) {
  std::lock_guard lock(switches_mutex_);
  auto off = libraries_off();
  off[static_cast<std::size_t>(library)] = !on;
  json::Ordered list = json::Ordered::array();
  for (auto kind : kSwitchKinds)
    if (off[static_cast<std::size_t>(kind)]) list.push_back(std::string(name_of(kind)));
  json::Ordered record = json::Ordered::object();
  record["off"] = std::move(list);
  return write_app_data_file(kLibrariesFile, json::indented_text(record));
}

std::vector<TurnedOnLibrary> ProgramLibrary::turned_on_libraries(AppHandle) {
  std::vector<TurnedOnLibrary> on;
  const auto off = libraries_off();
  for (auto kind : kSwitchKinds) {
    if (off[static_cast<std::size_t>(kind)]) continue;
    auto folder = resolve_library(kind);
    if (folder) on.push_back({kind, folder.value().string()});
  }
  return on;
}

std::optional<std::string> ProgramLibrary::library_folder_from_place(AppHandle) {
  auto folder = storage::library_folder_from_place();
  if (!folder) return std::nullopt;
  return folder->string();
}

bool ProgramLibrary::turn_library_on(AppHandle app, Library library, bool on) {
  const bool stored = store_library_on(library, on);
  storage::forget_library_listing();
  announce_library_change(app);
  return stored;
}

ProgramLibrary& program_library() {
  // Kept until exit on purpose: pool commands may still run their bodies
  // when main returns.
  static auto* library = new ProgramLibrary();
  return *library;
}

}  // namespace vorsel::library
