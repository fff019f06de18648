// The folder library's place, the backup of every library that is on, and
// showing a library's folder in the file manager.

#include <future>
#include <memory>
#include <mutex>
#include <system_error>

#include "recorder/records/storage/folders.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/session/review/native_words.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/place.hpp"
#include "vorsel/files/service.hpp"
#include "vorsel/library/program_library.hpp"

namespace vorsel::library {

namespace storage = recorder::storage;
using platform::shell::FileDialogRequest;

namespace {

constexpr const char* kSettingsWindow = "settings";

// What the user chose: the path, or none when the dialog was cancelled (or
// could not be shown). The dialog runs on the main thread; the pool thread
// waits for it.
std::optional<std::string> ask_path(AppHandle app, FileDialogRequest request) {
  if (!app.shell) return std::nullopt;
  auto* shell = app.shell;
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto chosen = answer->get_future();
  const bool posted = shell->post([shell, answer, request = std::move(request)]() mutable {
    // Settings is made at start and only hidden: it owns the dialog while
    // it is shown, and none does otherwise.
    auto shown = shell->is_visible(kSettingsWindow);
    if (shown && *shown) request.parent_window = kSettingsWindow;
    shell->file_dialog().pick(std::move(request),
                              [answer](std::optional<std::string> path) { answer->set_value(std::move(path)); });
  });
  if (!posted) return std::nullopt;
  try {
    return chosen.get();
  } catch (const std::future_error&) {
    // The loop dropped the task unrun.
    return std::nullopt;
  }
}

// Whether the two name one folder: the same file when both exist, else the
// same lexically normal path.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  if (std::filesystem::exists(a, error) && std::filesystem::exists(b, error)) {
    const bool equivalent = std::filesystem::equivalent(a, b, error);
    if (!error) return equivalent;
  }
  return a.lexically_normal() == b.lexically_normal();
}

// A folder whose store is the local or the server library's would list every
// guide twice, and a delete in one library would empty the other.
bool store_of_another_library(const std::filesystem::path& folder) {
  const auto store = storage::library_dir_in(folder);
  for (auto other : {storage::library_dir(), storage::server_library_dir()})
    if (other && same_folder(store, *other)) return true;
  return false;
}

}  // namespace

const std::string& qmf_file_word() {
  static std::once_flag once;
  static std::string word;
  std::call_once(once, [] { word = recorder::review::native_word("native.qmfFile"); });
  return word;
}

Outcome<bool, Failed> ProgramLibrary::choose_folder_library(AppHandle app) {
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Folder;
  // Named after the button that opened it, as the desktop shows no other.
  request.title = recorder::words::look_up_word("native.chooseFolderTitle", recorder::words::process_language());
  auto chosen = ask_path(app, std::move(request));
  if (!chosen) return false;
  const std::filesystem::path folder(*chosen);
  if (folder.empty() || store_of_another_library(folder)) return Failed{};
  if (!storage::write_library_place(folder)) return Failed{};
  (void)store_library_on(Library::folder, true);
  storage::forget_library_listing();
  announce_library_change(app);
  return true;
}

Outcome<bool, ExportError> ProgramLibrary::write_library_backup(AppHandle app) {
  std::vector<std::string> stores;
  for (const auto& library : turned_on_libraries(app)) stores.push_back(library.folder);
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Save;
  request.title = recorder::words::look_up_word("native.backUpTitle", recorder::words::process_language());
  request.default_path = recorder::words::product_name().name + " library.qmf";
  request.filters.push_back({qmf_file_word(), {"qmf"}});
  auto chosen = ask_path(app, std::move(request));
  if (!chosen) return false;
  if (chosen->empty()) return ExportError::notWritten;
  files::Service* files = files_service();
  // Until the guide-file owner is installed, the backup is unwired.
  if (!files) recorder::dispatch::unwired();
  auto written = files->write_backup_file(stores, *chosen);
  if (!written) return written.error();
  return true;
}

bool ProgramLibrary::reveal_library_folder(AppHandle app, Library library) {
  auto store = resolve_library(library);
  if (!store || !app.shell) return false;
  std::error_code error;
  std::filesystem::create_directories(store.value(), error);
  if (error || !std::filesystem::is_directory(store.value(), error)) return false;
  const std::string folder = store.value().string();
  auto* shell = app.shell;
  // The opener opens only the program's own folders.
  shell->opener().add_own_folder(folder);
  // A main-thread command: the answer is whether a file manager took it.
  return shell->opener().open_path(folder).ok();
}

}  // namespace vorsel::library
