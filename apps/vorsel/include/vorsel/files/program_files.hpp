#pragma once

// The program's guide files: the export commands over the Library window's
// save dialogs, the pages' own exports with their pending and written files,
// and the library backup's file.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.hpp"
#include "vorsel/files/service.hpp"

namespace vorsel::files {

// Shows a file dialog over `owner` while that window exists (over no
// window otherwise) and waits on the calling thread, never the main thread,
// for the answer: the chosen path, or none when the user cancelled (an
// empty answer too). Failed when the dialog could not be shown.
Outcome<std::optional<std::string>, recorder::dispatch::Failed> ask_file_path(AppHandle app,
                                                                             platform::shell::FileDialogRequest request,
                                                                             const std::string& owner);

// The save dialog of an export over the Library window: one filter, no
// title, the proposed name as given. notWritten when it could not be shown
// or answered something that is not a path.
Outcome<std::optional<std::string>, ExportError> ask_export_path(AppHandle app, const std::string& default_name,
                                                                 const std::string& label,
                                                                 const std::string& extension);

// The last component of a path as text, invalid UTF-8 replaced.
std::string file_name_text(const std::filesystem::path& path);

class ProgramFiles final : public Service {
 public:
  // What the guide library gives: a library's store folder (none when it
  // does not resolve), the folders of an export list in its order (or the
  // position of the first that does not resolve), and the cached name of
  // the guide-file filter.
  using Resolve = std::function<std::optional<std::filesystem::path>(Library)>;
  using Gather = std::function<Outcome<std::vector<std::filesystem::path>, std::size_t>(const std::vector<GuideRef>&)>;
  struct Options {
    Resolve resolve;
    Gather gather;
    std::function<std::string()> guide_file_word;
    // A word of the user's language, looked up at each call.
    std::function<std::string(std::string_view key)> word;
    // The import half of the commands, answered by its own owner; none
    // leaves them unwired.
    Service* import = nullptr;
  };
  explicit ProgramFiles(Options options);

  Outcome<Nothing, ExportError> write_backup_file(const std::vector<std::string>& stores,
                                                  const std::string& path) override;
  Outcome<std::optional<ExportWritten>, ExportError> export_guide_to_file(AppHandle app, Library library,
                                                                          const std::string& id) override;
  Outcome<std::optional<ExportWritten>, ExportRefusal> export_guides_to_file(AppHandle app,
                                                                             std::vector<GuideRef> guides) override;
  Outcome<platform::shell::Bytes, ExportError> guide_file_bytes(AppHandle app, Library library,
                                                                const std::string& id) override;
  Outcome<std::optional<std::string>, ExportError> choose_export_file(AppHandle app, Library library,
                                                                      const std::string& id, Made format) override;
  Outcome<ExportWritten, ExportError> write_export_file(AppHandle app, platform::shell::Bytes bytes) override;
  void forget_pending_export() override;
  bool reveal_written_export(AppHandle app) override;

  Outcome<json::Ordered, ImportRefusal> choose_and_read_import(AppHandle app) override;
  Outcome<std::int64_t, ImportRefusal> import_into_library(AppHandle app, Library library, bool as_in_file,
                                                           std::optional<std::string> collection,
                                                           std::vector<std::uint64_t> replace,
                                                           std::vector<std::uint64_t> skip) override;
  void clear_waiting_import() override;
  OpenedRead read_import_file(AppHandle app, const std::string& path,
                              const std::vector<library::TurnedOnLibrary>& libraries) override;
  std::uint64_t waiting_fill() override;

  // The path the last export wrote, as its dialog gave it.
  std::optional<std::string> written_export_path();

 private:
  struct Pending {
    Library library = Library::local;
    std::string id;
    std::string path;
  };

  Outcome<ExportWritten, ExportError> remember_written_export(AppHandle app, const std::string& path);

  Options options_;
  // Two slots, each under its own lock, never held together nor across a
  // dialog, a check or a file operation.
  std::mutex pending_mutex_;
  std::optional<Pending> pending_;
  // Counts the cancels, under pending_mutex_: a write that sees it move
  // after it took its choice was cancelled while under way.
  std::uint64_t cancels_ = 0;
  std::mutex written_mutex_;
  std::optional<std::string> written_;
};

// The program's one guide-file owner, over the program's library; made on
// first use and kept until exit.
ProgramFiles& program_files();

}  // namespace vorsel::files
