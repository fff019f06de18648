#pragma once

// What the app's commands need of guide files: import, export, the pages'
// own exports and their pending file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/read.hpp"
#include "json/value.hpp"
#include "platform/shell/shell.hpp"
#include "vorsel/library/service.hpp"

namespace vorsel::files {

using library::ExportError;
using library::Library;
using recorder::dispatch::AppHandle;
using recorder::dispatch::Nothing;
using recorder::dispatch::Outcome;

// The format of a page-made export.
enum class Made { pdf, word, powerPoint, markdown, webPage, gif, video };
std::string_view name_of(Made made);
json::Result<Made> read_made(json::Input& in);

enum class ImportRefusal { unreadable, newer, notAGuideFile, noGuides, nothingWaiting, notFiled, notAllowed, diskFull };
std::string_view name_of(ImportRefusal refusal);

struct GuideRef {
  Library library = Library::local;
  std::string id;
};
json::Result<GuideRef> read_guide_ref(json::Input& in);

struct ExportWritten {
  std::string name;
  std::uint64_t bytes = 0;
};
// {name, bytes}, in that order.
json::Ordered to_json(const ExportWritten& written);

// The one refusal that is a record: why, and which guide of the request
// (none when the refusal concerns no single guide).
struct ExportRefusal {
  ExportError why = ExportError::noSuchGuide;
  std::optional<std::uint64_t> guide;
  bool operator==(const ExportRefusal&) const = default;
};
// {why, guide}, in that order.
json::Ordered to_json(const ExportRefusal& refusal);

// {kind: "read", view} or {kind: "refused", why}, as the import writes it.
using ReadImportAnswer = json::Ordered;

// A guide file read at start-up: its answer, and for a read the count of
// the waiting-import slot's fills it made, so that a later read of another
// file can be told apart.
struct OpenedRead {
  ReadImportAnswer answer;
  std::optional<std::uint64_t> fill;
};

class Service {
 public:
  virtual ~Service() = default;
  // Every readable guide of the store folders, in their order, into one
  // guide file at `path`; a guide whose id came earlier gets a new one.
  virtual Outcome<Nothing, ExportError> write_backup_file(const std::vector<std::string>& /*store folders*/,
                                                          const std::string& /*path*/) {
    recorder::dispatch::unwired();
  }
  // Nothing when the user cancelled the dialog.
  virtual Outcome<std::optional<ExportWritten>, ExportError> export_guide_to_file(AppHandle, Library,
                                                                                  const std::string&) {
    recorder::dispatch::unwired();
  }
  virtual Outcome<std::optional<ExportWritten>, ExportRefusal> export_guides_to_file(AppHandle,
                                                                                     std::vector<GuideRef>) {
    recorder::dispatch::unwired();
  }
  virtual Outcome<platform::shell::Bytes, ExportError> guide_file_bytes(AppHandle, Library, const std::string&) {
    recorder::dispatch::unwired();
  }
  virtual Outcome<std::optional<std::string>, ExportError> choose_export_file(AppHandle, Library,
                                                                              const std::string&, Made) {
    recorder::dispatch::unwired();
  }
  virtual Outcome<ExportWritten, ExportError> write_export_file(AppHandle, platform::shell::Bytes) {
    recorder::dispatch::unwired();
  }
  virtual void forget_pending_export() { recorder::dispatch::unwired(); }
  virtual bool reveal_written_export(AppHandle) { recorder::dispatch::unwired(); }
  // The import view of the file the user picked; null when cancelled.
  virtual Outcome<json::Ordered, ImportRefusal> choose_and_read_import(AppHandle) {
    recorder::dispatch::unwired();
  }
  virtual Outcome<std::int64_t, ImportRefusal> import_into_library(AppHandle, Library, bool /*as_in_file*/,
                                                                   std::optional<std::string> /*collection*/,
                                                                   std::vector<std::uint64_t> /*replace*/,
                                                                   std::vector<std::uint64_t> /*skip*/) {
    recorder::dispatch::unwired();
  }
  virtual void clear_waiting_import() { recorder::dispatch::unwired(); }
  // Reads a guide file against the libraries into the waiting-import slot;
  // answers its import view or the refusal.
  virtual OpenedRead read_import_file(AppHandle, const std::string& /*path*/,
                                      const std::vector<library::TurnedOnLibrary>&) {
    recorder::dispatch::unwired();
  }
  // How many reads have filled the waiting-import slot.
  virtual std::uint64_t waiting_fill() { recorder::dispatch::unwired(); }
};

}  // namespace vorsel::files
