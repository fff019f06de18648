#pragma once

// Library guides on their way out as guide files: the file form of one
// guide, the rule that only fully redacted guides leave, and the writers
// that put one guide, several guides or whole libraries into a `.qmf` file
// or into memory. Everything here is synchronous, takes no lock of its own
// and only reads the library folders; the commands call it from the
// blocking pool, the library-server sync from its task.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "qmf/file.hpp"
#include "recorder/records/notes.hpp"
#include "recorder/storage/guide_steps.hpp"
#include "recorder/storage/library_listing.hpp"
#include "vorsel/files/service.hpp"

namespace vorsel::files {

// ------------------------------------------------------------ step bodies

// The step's renamed title, else its recorded one.
std::string step_display_title(const recorder::storage::DraftStep& step);
// The description (the override when one is set, even an empty one) as a
// paragraph, then a box per note; none when nothing is left.
std::optional<json::Value> step_body_rich_text(const recorder::storage::DraftStep& step);
std::optional<json::Value> text_step_body(const std::optional<std::string>& description,
                                          const std::vector<recorder::records::Note>& notes);

// ------------------------------------------------------------ exportability

// One guide of one library, as the export lists name them.
struct GuideAt {
  std::filesystem::path library;
  std::string id;
};

// The guide read whole: noSuchGuide when its folder holds no readable
// manifest (or is held, or the id is no id), notRedacted when the manifest
// reads but a step is not masked or its frame is gone.
Outcome<recorder::storage::ReadGuide, ExportError> read_guide_for_export(const std::filesystem::path& library,
                                                                         std::string_view id);
// The guide's title when every step's picture carries its redactions.
Outcome<std::string, ExportError> load_exportable_guide(const std::filesystem::path& library, std::string_view id);
// None when every guide may leave; a pair met before is not checked again,
// so a refusal names the first position of its guide.
std::optional<ExportRefusal> check_export_guides(const std::vector<GuideAt>& guides);

// ------------------------------------------------------------ file form

// The guide's file form, frames as stored, no cover; its id is the folder's
// name in lower case, as a guide file spells ids.
Outcome<qmf::FileGuide, ExportError> build_file_guide(const std::filesystem::path& library, std::string_view id);

// How much one guide file may hold; a backup stops as soon as what it has
// collected could no longer be written.
struct FileCaps {
  std::size_t entries = 0;
  std::uint64_t totalBytes = 0;
};
FileCaps guide_file_caps();

// Every guide with a readable manifest in the libraries, library by library,
// each in its folder's order; the first guide that cannot be built ends it.
// notWritten once the pictures or entries pass `caps`.
Outcome<std::vector<qmf::FileGuide>, ExportError> collect_backup_guides(
    const std::vector<std::filesystem::path>& libraries, FileCaps caps = guide_file_caps());

// ------------------------------------------------------------ writers

// The program on the system it runs on, for every file's `createdBy`.
qmf::CreatedBy make_created_by();
// A guide whose id an earlier one holds gets a new random id.
void give_fresh_guide_ids(std::vector<qmf::FileGuide>& guides);

Outcome<std::string, ExportError> guide_to_qmf_bytes(qmf::FileGuide guide);
Outcome<Nothing, ExportError> write_guide_file(const std::filesystem::path& library, std::string_view id,
                                               const std::filesystem::path& target);
// The number of guides written; repeated pairs are written once.
Outcome<std::size_t, ExportRefusal> write_guides_file(const std::vector<GuideAt>& guides,
                                                      const std::filesystem::path& target);
Outcome<std::size_t, ExportError> write_backup_file(const std::vector<std::filesystem::path>& libraries,
                                                    const std::filesystem::path& target,
                                                    FileCaps caps = guide_file_caps());

// ------------------------------------------------------------ names

// The name a save dialog proposes: the text cleaned for a file name, its
// white space collapsed, cut to 120 characters, then "." and the extension;
// "Guide." and the extension when nothing is left.
std::string default_export_name(std::string_view text, std::string_view extension);

}  // namespace vorsel::files
