// The export commands: guide files written where the user picks, a guide's
// file bytes for the pages' own exports, the pending choice of such an
// export and the file it was written to, and showing that file in the file
// manager.

#include "vorsel/files/program_files.hpp"

#include <cerrno>

#include <array>
#include <future>
#include <memory>
#include <system_error>
#include <utility>

#include "recorder/records/storage/atomic.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/session/review/native_words.hpp"
#include "recorder/storage/pending.hpp"
#include "vorsel/files/import.hpp"
#include "vorsel/files/transfer.hpp"
#include "vorsel/library/codecs.hpp"
#include "vorsel/library/program_library.hpp"

namespace vorsel::files {

namespace fs = std::filesystem;
using platform::shell::FileDialogRequest;
using recorder::dispatch::Failed;

namespace {

constexpr const char* kLibraryWindow = "library";
constexpr const char* kGuideFileExtension = "qmf";

struct MadeFormat {
  const char* extension;
  const char* label;
};

MadeFormat format_of(Made made) {
  static constexpr std::array<MadeFormat, 7> kFormats = {{
      {"pdf", "native.pdfFile"},
      {"docx", "native.wordFile"},
      {"pptx", "native.powerPointFile"},
      {"zip", "native.markdownFile"},
      {"html", "native.webPageFile"},
      {"gif", "native.gifFile"},
      {"mp4", "native.mp4File"},
  }};
  return kFormats[static_cast<std::size_t>(made)];
}

}  // namespace

Outcome<std::optional<std::string>, Failed> ask_file_path(AppHandle app, FileDialogRequest request,
                                                          const std::string& owner) {
  if (!app.shell) return Failed{};
  auto* shell = app.shell;
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto chosen = answer->get_future();
  const bool posted = shell->post([shell, answer, owner, request = std::move(request)]() mutable {
    // Whether the owner is open is only known on the main thread.
    if (!owner.empty() && shell->has_window(owner)) request.parent_window = owner;
    shell->file_dialog().pick(std::move(request),
                              [answer](std::optional<std::string> path) { answer->set_value(std::move(path)); });
  });
  if (!posted) return Failed{};
  std::optional<std::string> path;
  try {
    path = chosen.get();
  } catch (const std::future_error&) {
    // The loop dropped the task unrun.
    return Failed{};
  }
  if (path && path->empty()) path.reset();
  return path;
}

Outcome<std::optional<std::string>, ExportError> ask_export_path(AppHandle app, const std::string& default_name,
                                                                 const std::string& label,
                                                                 const std::string& extension) {
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Save;
  request.default_path = default_name;
  request.filters.push_back({label, {extension}});
  auto chosen = ask_file_path(app, std::move(request), kLibraryWindow);
  if (!chosen) return ExportError::notWritten;
  auto& path = chosen.value();
  if (path && !fs::path(*path).is_absolute()) return ExportError::notWritten;
  return std::move(path);
}

std::string file_name_text(const fs::path& path) { return recorder::storage::name_as_text(path.filename()); }

ProgramFiles::ProgramFiles(Options options) : options_(std::move(options)) {}

Outcome<Nothing, ExportError> ProgramFiles::write_backup_file(const std::vector<std::string>& stores,
                                                              const std::string& path) {
  std::vector<fs::path> libraries(stores.begin(), stores.end());
  auto written = files::write_backup_file(libraries, path);
  if (!written) return written.error();
  return Nothing{};
}

Outcome<ExportWritten, ExportError> ProgramFiles::remember_written_export(AppHandle app, const std::string& path) {
  std::error_code error;
  // The size as the file system has it now, links followed.
  const auto status = fs::status(path, error);
  if (error || !fs::is_regular_file(status)) return ExportError::notWritten;
  const auto size = fs::file_size(path, error);
  if (error) return ExportError::notWritten;
  // The opener shows only the program's own folders; this one is now.
  if (app.shell) app.shell->opener().add_own_folder(fs::path(path).parent_path().string());
  {
    std::lock_guard lock(written_mutex_);
    written_ = path;
  }
  return ExportWritten{file_name_text(path), size};
}

Outcome<std::optional<ExportWritten>, ExportError> ProgramFiles::export_guide_to_file(AppHandle app, Library library,
                                                                                      const std::string& id) {
  auto folder = options_.resolve(library);
  if (!folder) return ExportError::noSuchGuide;
  // A guide that is there but not masked whole is refused as such before
  // any dialog; its pictures are checked once the file is being made.
  auto guide = read_guide_for_export(*folder, id);
  if (!guide) return guide.error();
  auto chosen = ask_export_path(app, default_export_name(guide.value().title, kGuideFileExtension),
                                options_.guide_file_word(), kGuideFileExtension);
  if (!chosen) return chosen.error();
  if (!chosen.value()) return std::optional<ExportWritten>();
  const std::string path = *chosen.value();
  auto written = write_guide_file(*folder, id, path);
  if (!written) return written.error();
  auto remembered = remember_written_export(app, path);
  if (!remembered) return remembered.error();
  return std::optional<ExportWritten>(std::move(remembered.value()));
}

Outcome<std::optional<ExportWritten>, ExportRefusal> ProgramFiles::export_guides_to_file(AppHandle app,
                                                                                         std::vector<GuideRef> guides) {
  auto folders = options_.gather(guides);
  if (!folders) return ExportRefusal{ExportError::noSuchGuide, folders.error()};
  std::vector<GuideAt> pairs;
  for (std::size_t at = 0; at < guides.size() && at < folders.value().size(); ++at)
    pairs.push_back({folders.value()[at], guides[at].id});
  if (auto refused = check_export_guides(pairs)) return *refused;
  const std::string name = default_export_name(
      recorder::review::native_counted_word("native.guidesFile", guides.size()), kGuideFileExtension);
  auto chosen = ask_export_path(app, name, options_.guide_file_word(), kGuideFileExtension);
  if (!chosen) return ExportRefusal{ExportError::notWritten, std::nullopt};
  if (!chosen.value()) return std::optional<ExportWritten>();
  const std::string path = *chosen.value();
  auto written = write_guides_file(pairs, path);
  if (!written) return written.error();
  auto remembered = remember_written_export(app, path);
  if (!remembered) return ExportRefusal{ExportError::notWritten, std::nullopt};
  return std::optional<ExportWritten>(std::move(remembered.value()));
}

Outcome<platform::shell::Bytes, ExportError> ProgramFiles::guide_file_bytes(AppHandle, Library library,
                                                                            const std::string& id) {
  auto folder = options_.resolve(library);
  if (!folder) return ExportError::noSuchGuide;
  auto guide = build_file_guide(*folder, id);
  if (!guide) return guide.error();
  auto bytes = guide_to_qmf_bytes(std::move(guide.value()));
  if (!bytes) return bytes.error();
  const std::string& made = bytes.value();
  return platform::shell::Bytes(made.begin(), made.end());
}

Outcome<std::optional<std::string>, ExportError> ProgramFiles::choose_export_file(AppHandle app, Library library,
                                                                                  const std::string& id, Made format) {
  auto folder = options_.resolve(library);
  if (!folder) return ExportError::noSuchGuide;
  auto title = load_exportable_guide(*folder, id);
  if (!title) return title.error();
  const MadeFormat made = format_of(format);
  const std::string name = default_export_name(title.value(), made.extension);
  // Looked up at every choice, so a change of language shows at once.
  auto chosen = ask_export_path(app, name, options_.word(made.label), made.extension);
  if (!chosen) return chosen.error();
  if (!chosen.value()) return std::optional<std::string>();
  const std::string path = *chosen.value();
  {
    std::lock_guard lock(pending_mutex_);
    pending_ = Pending{library, id, path};
  }
  const std::string last = file_name_text(path);
  return std::optional<std::string>(last.empty() ? name : last);
}

Outcome<ExportWritten, ExportError> ProgramFiles::write_export_file(AppHandle app, platform::shell::Bytes bytes) {
  // No bytes (a JSON payload reads as none) keeps the choice for a retry.
  if (bytes.empty()) return ExportError::notWritten;
  std::optional<Pending> choice;
  std::uint64_t cancels = 0;
  {
    std::lock_guard lock(pending_mutex_);
    choice = std::exchange(pending_, std::nullopt);
    cancels = cancels_;
  }
  if (!choice) return ExportError::notWritten;
  auto folder = options_.resolve(choice->library);
  if (!folder) return ExportError::noSuchGuide;
  auto checked = load_exportable_guide(*folder, choice->id);
  if (!checked) return checked.error();
  const fs::path target(choice->path);
  if (!target.has_filename()) return ExportError::notWritten;
  fs::path part = target;
  part += ".part";
  const std::string_view made(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A cancel that comes while the bytes go to disk drops them: the
  // temporary goes and nothing takes the chosen name.
  const auto still_wanted = [&] {
    std::lock_guard lock(pending_mutex_);
    return cancels_ == cancels;
  };
  {
    // Noted until it is renamed or gone, so a kill meanwhile leaves nothing
    // in the user's folder after the next start.
    recorder::storage::PendingTemporary pending(part);
    if (auto error = recorder::storage::write_file_through(part, target, made, true, still_wanted)) {
      // Out of space, the user is told so, in the words a save on a full disk has.
      const bool full = error == std::errc::no_space_on_device || error.value() == EDQUOT;
      return full ? ExportError::diskFull : ExportError::notWritten;
    }
  }
  return remember_written_export(app, choice->path);
}

void ProgramFiles::forget_pending_export() {
  std::lock_guard lock(pending_mutex_);
  pending_.reset();
  ++cancels_;
}

std::optional<std::string> ProgramFiles::written_export_path() {
  std::lock_guard lock(written_mutex_);
  return written_;
}

bool ProgramFiles::reveal_written_export(AppHandle app) {
  auto path = written_export_path();
  if (!path || !app.shell) return false;
  std::error_code error;
  if (!fs::exists(fs::status(*path, error)) || error) return false;
  return app.shell->opener().reveal_file(*path).ok();
}

Outcome<json::Ordered, ImportRefusal> ProgramFiles::choose_and_read_import(AppHandle app) {
  return options_.import ? options_.import->choose_and_read_import(app) : Service::choose_and_read_import(app);
}

Outcome<std::int64_t, ImportRefusal> ProgramFiles::import_into_library(AppHandle app, Library library,
                                                                       bool as_in_file,
                                                                       std::optional<std::string> collection,
                                                                       std::vector<std::uint64_t> replace,
                                                                       std::vector<std::uint64_t> skip) {
  if (!options_.import) return Service::import_into_library(app, library, as_in_file, collection, replace, skip);
  return options_.import->import_into_library(app, library, as_in_file, std::move(collection), std::move(replace),
                                              std::move(skip));
}

void ProgramFiles::clear_waiting_import() {
  if (options_.import) return options_.import->clear_waiting_import();
  Service::clear_waiting_import();
}

OpenedRead ProgramFiles::read_import_file(AppHandle app, const std::string& path,
                                          const std::vector<library::TurnedOnLibrary>& libraries) {
  return options_.import ? options_.import->read_import_file(app, path, libraries)
                         : Service::read_import_file(app, path, libraries);
}

std::uint64_t ProgramFiles::waiting_fill() {
  return options_.import ? options_.import->waiting_fill() : Service::waiting_fill();
}

ProgramFiles& program_files() {
  // Kept until exit on purpose, as the library is: pool commands may still
  // run their bodies when main returns.
  static auto* files = new ProgramFiles(ProgramFiles::Options{
      [](Library library) -> std::optional<fs::path> {
        auto folder = library::program_library().resolve_library(library);
        if (!folder) return std::nullopt;
        return folder.value();
      },
      [](const std::vector<GuideRef>& guides) {
        return library::gather_export_guides(library::program_library(), guides);
      },
      [] { return library::qmf_file_word(); },
      [](std::string_view key) { return recorder::review::native_word(key); },
      &program_import_files(),
  });
  return *files;
}

}  // namespace vorsel::files
