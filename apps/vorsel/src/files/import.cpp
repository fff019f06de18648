// The import of guide files: reading one into the waiting-import slot with
// its view, and filing what waits into a library. A read holds every
// picture of the file in memory until it is filed, cancelled or replaced.

#include <cerrno>

#include <algorithm>
#include <system_error>

#include "platform/clock.hpp"
#include "qmf/file.hpp"
#include "recorder/records/text/clip.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/lookups.hpp"
#include "vorsel/files/import.hpp"
#include "vorsel/files/program_files.hpp"
#include "vorsel/library/program_library.hpp"

namespace vorsel::files {

namespace storage = recorder::storage;
using platform::shell::FileDialogRequest;

namespace {

constexpr const char* kImportDialogOwner = "library";

ImportRefusal refusal_of_view(qmf::ImportRefusal refusal) {
  switch (refusal) {
    case qmf::ImportRefusal::unreadable: return ImportRefusal::unreadable;
    case qmf::ImportRefusal::newer: return ImportRefusal::newer;
    case qmf::ImportRefusal::notAGuideFile: return ImportRefusal::notAGuideFile;
    case qmf::ImportRefusal::noGuides: return ImportRefusal::noGuides;
    case qmf::ImportRefusal::nothingWaiting: return ImportRefusal::nothingWaiting;
    case qmf::ImportRefusal::notFiled: return ImportRefusal::notFiled;
  }
  return ImportRefusal::notAGuideFile;
}

std::variant<ReadGuides, ImportRefusal> guides_of(qmf::QmfResult<qmf::QmfContents> read) {
  if (!read) return import_refusal_of(read.error());
  ReadGuides out;
  out.createdBy = read->envelope.createdBy;
  for (const auto& doc : read->guides)
    if (auto guide = guide_from_file(read->media, doc.guide)) out.guides.push_back(std::move(*guide));
  if (out.guides.empty()) return ImportRefusal::noGuides;
  return out;
}

std::uint64_t steps_of(const storage::IncomingGuide& guide) {
  std::uint64_t steps = guide.steps.size();
  for (const auto& step : guide.steps) steps += step.after.size();
  return steps;
}

std::variant<qmf::ImportView, ImportRefusal> view_of(const ReadGuides& read,
                                                     const std::vector<library::TurnedOnLibrary>& libraries) {
  std::vector<qmf::ConvertedGuide> converted;
  for (const auto& guide : read.guides)
    converted.push_back({guide.id, guide.title, steps_of(guide), guide.collection});
  std::vector<qmf::LibraryFolder> folders;
  for (const auto& library : libraries)
    folders.push_back({std::string(library::name_of(library.library)), library.folder});
  auto guides = qmf::summarise_import_guides(converted, folders, [](const std::filesystem::path& folder,
                                                                    const std::string& id) {
    return storage::probe_guide_folder(folder, id).has_value();
  });
  auto view = qmf::import_view(read.createdBy, std::move(guides));
  if (auto* refused = std::get_if<qmf::ImportRefusal>(&view)) return refusal_of_view(*refused);
  return std::get<qmf::ImportView>(std::move(view));
}

// The path the user chose; none when the dialog was cancelled or could not
// be shown. The dialog runs on the main thread over the Library window when
// that is open; the calling thread waits for the answer.
std::optional<std::string> ask_guide_file(AppHandle app) {
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Open;
  request.filters.push_back({library::qmf_file_word(), {"qmf"}});
  auto chosen = ask_file_path(app, std::move(request), kImportDialogOwner);
  if (!chosen) return std::nullopt;
  return std::move(chosen.value());
}

// Another try or another library on the same disk would not help: the
// user is told to free some space.
bool out_of_space(const std::error_code& code) {
  return code == std::errc::no_space_on_device || (code.category() == std::generic_category() && code.value() == EDQUOT);
}

bool listed(const std::vector<std::uint64_t>& positions, std::uint64_t position) {
  return std::find(positions.begin(), positions.end(), position) != positions.end();
}


}  // namespace

ImportRefusal import_refusal_of(const qmf::QmfError& error) {
  switch (error.kind) {
    case qmf::QmfErrorKind::Io: return ImportRefusal::unreadable;
    case qmf::QmfErrorKind::NewerVersion: return ImportRefusal::newer;
    default: return ImportRefusal::notAGuideFile;
  }
}

std::variant<std::vector<storage::IncomingGuide>, ImportRefusal> read_guides_from_bytes(std::string_view bytes) {
  auto read = guides_of(qmf::read_qmf_from_bytes(bytes));
  if (auto* refused = std::get_if<ImportRefusal>(&read)) return *refused;
  return std::get<ReadGuides>(std::move(read)).guides;
}

std::variant<ReadGuides, ImportRefusal> read_guides_from_file(const std::filesystem::path& path) {
  return guides_of(qmf::read_qmf_from_file(path));
}

ReadImportAnswer read_answer(const std::variant<qmf::ImportView, ImportRefusal>& read) {
  ReadImportAnswer answer = ReadImportAnswer::object();
  if (const auto* view = std::get_if<qmf::ImportView>(&read)) {
    answer["kind"] = "read";
    answer["view"] = qmf::write_import_view(*view);
  } else {
    answer["kind"] = "refused";
    answer["why"] = std::string(name_of(std::get<ImportRefusal>(read)));
  }
  return answer;
}

// -------------------------------------------------------------- GuideImport

GuideImport::GuideImport(ImportLibraries& libraries) : libraries_(libraries) {}

std::variant<qmf::ImportView, ImportRefusal> GuideImport::read_import_file(
    const std::string& path, const std::vector<library::TurnedOnLibrary>& libraries, std::uint64_t* fill) {
  auto read = read_guides_from_file(path);
  if (auto* refused = std::get_if<ImportRefusal>(&read)) return *refused;
  auto& guides = std::get<ReadGuides>(read);
  auto view = view_of(guides, libraries);
  if (std::holds_alternative<ImportRefusal>(view)) return view;
  std::vector<storage::IncomingGuide> dropped;
  {
    std::lock_guard lock(waiting_mutex_);
    dropped.swap(waiting_);
    waiting_ = std::move(guides.guides);
    ++fills_;
    if (fill) *fill = fills_;
  }
  // The replaced guides' pictures are freed here, outside the lock.
  return view;
}

Outcome<std::optional<qmf::ImportView>, ImportRefusal> GuideImport::choose_and_read_import(AppHandle app) {
  auto chosen = ask_guide_file(app);
  if (!chosen) return std::optional<qmf::ImportView>{};
  const std::filesystem::path path(*chosen);
  if (path.empty() || !path.is_absolute()) return ImportRefusal::unreadable;
  auto read = read_import_file(*chosen, libraries_.turned_on_libraries(app));
  if (auto* refused = std::get_if<ImportRefusal>(&read)) return *refused;
  return std::optional<qmf::ImportView>(std::get<qmf::ImportView>(std::move(read)));
}

Outcome<std::int64_t, ImportRefusal> GuideImport::import_into_library(AppHandle app, Library library,
                                                                      bool as_in_file,
                                                                      std::optional<std::string> collection,
                                                                      const std::vector<std::uint64_t>& replace,
                                                                      const std::vector<std::uint64_t>& skip) {
  auto store = libraries_.resolve_library(library);
  if (!store) return ImportRefusal::notFiled;
  const std::uint64_t now = platform::wall_ms_since_epoch();
  std::vector<storage::IncomingGuide> guides;
  {
    std::lock_guard lock(waiting_mutex_);
    guides.swap(waiting_);
  }

  // The stored name is the clipped one, so that is the made collection the
  // guides now fill.
  const std::optional<std::string> chosen =
      collection ? recorder::text::clip_text(*collection, storage::kCollectionLimit) : std::nullopt;
  auto file = [&]() -> Outcome<std::int64_t, ImportRefusal> {
    if (guides.empty()) return ImportRefusal::nothingWaiting;
    std::vector<std::pair<storage::PreparedGuideFolder, bool>> prepared;
    for (std::uint64_t position = 0; position < guides.size(); ++position) {
      if (listed(skip, position)) continue;
      auto& guide = guides[position];
      if (!as_in_file) guide.collection = chosen;
      auto folder = storage::write_imported_guide_folder(guide, now);
      if (std::holds_alternative<storage::ImportFailure>(folder)) return ImportRefusal::notFiled;
      prepared.emplace_back(std::get<storage::PreparedGuideFolder>(std::move(folder)), listed(replace, position));
    }
    std::int64_t filed = 0;
    for (const auto& [folder, replacing] : prepared) {
      auto stored = storage::store_imported_guide_folder(*store, folder, replacing);
      if (const auto* failed = std::get_if<storage::ImportFailure>(&stored))
        return out_of_space(failed->code) ? ImportRefusal::diskFull : ImportRefusal::notFiled;
      storage::keep_list_size_cover_of(*store, std::get<std::string>(stored));
      ++filed;
    }
    return filed;
  };
  auto result = file();
  if (result && !as_in_file && chosen) libraries_.forget_made_collection(library, *chosen);
  storage::forget_library_listing();
  libraries_.announce_library_change(app);
  return result;
}

void GuideImport::clear_waiting_import() {
  std::vector<storage::IncomingGuide> dropped;
  std::lock_guard lock(waiting_mutex_);
  dropped.swap(waiting_);
}

std::uint64_t GuideImport::waiting_fill() {
  std::lock_guard lock(waiting_mutex_);
  return fills_;
}

std::size_t GuideImport::waiting_count() {
  std::lock_guard lock(waiting_mutex_);
  return waiting_.size();
}

// -------------------------------------------------------------- ImportFiles

Outcome<json::Ordered, ImportRefusal> ImportFiles::choose_and_read_import(AppHandle app) {
  auto read = import_.choose_and_read_import(app);
  if (!read) return read.error();
  if (!read.value()) return json::Ordered(nullptr);
  return qmf::write_import_view(*read.value());
}

Outcome<std::int64_t, ImportRefusal> ImportFiles::import_into_library(AppHandle app, Library library,
                                                                      bool as_in_file,
                                                                      std::optional<std::string> collection,
                                                                      std::vector<std::uint64_t> replace,
                                                                      std::vector<std::uint64_t> skip) {
  return import_.import_into_library(app, library, as_in_file, std::move(collection), replace, skip);
}

void ImportFiles::clear_waiting_import() { import_.clear_waiting_import(); }

OpenedRead ImportFiles::read_import_file(AppHandle, const std::string& path,
                                         const std::vector<library::TurnedOnLibrary>& libraries) {
  std::uint64_t fill = 0;
  auto read = import_.read_import_file(path, libraries, &fill);
  OpenedRead opened{read_answer(read), std::nullopt};
  if (std::holds_alternative<qmf::ImportView>(read)) opened.fill = fill;
  return opened;
}

std::uint64_t ImportFiles::waiting_fill() { return import_.waiting_fill(); }

// ------------------------------------------------------- the program's own

namespace {

class ProgramImportLibraries final : public ImportLibraries {
 public:
  std::vector<library::TurnedOnLibrary> turned_on_libraries(AppHandle app) override {
    return library::program_library().turned_on_libraries(app);
  }
  std::optional<std::filesystem::path> resolve_library(Library library) override {
    auto store = library::program_library().resolve_library(library);
    if (!store) return std::nullopt;
    return store.value();
  }
  void forget_made_collection(Library library, const std::string& name) override {
    library::program_library().forget_made_collection(library, name);
  }
  void announce_library_change(AppHandle app) override { library::announce_library_change(app); }
};

}  // namespace

ImportLibraries& program_import_libraries() {
  static ProgramImportLibraries libraries;
  return libraries;
}

GuideImport& program_import() {
  static GuideImport import(program_import_libraries());
  return import;
}

Service& program_import_files() {
  static ImportFiles files(program_import());
  return files;
}

}  // namespace vorsel::files
