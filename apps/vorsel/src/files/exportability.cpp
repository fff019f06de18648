// Whether a library guide may leave the library: only when every
// redaction of its steps is burnt into the step's picture, so that nothing
// masked leaves as an overlay a viewer could take away.

#include <set>
#include <utility>
#include <variant>

#include "recorder/storage/lookups.hpp"
#include "vorsel/files/transfer.hpp"

namespace vorsel::files {

namespace storage = recorder::storage;

Outcome<storage::ReadGuide, ExportError> read_guide_for_export(const std::filesystem::path& library,
                                                               std::string_view id) {
  if (auto guide = storage::read_folder_guide(library, id)) return std::move(*guide);
  // A guide that is there but cannot be read whole has a step that is not
  // masked or whose picture is gone: it may not leave, but it exists.
  auto probe = storage::probe_guide_folder(library, id);
  if (probe && std::holds_alternative<storage::probe::Readable>(*probe)) return ExportError::notRedacted;
  return ExportError::noSuchGuide;
}

Outcome<std::string, ExportError> load_exportable_guide(const std::filesystem::path& library, std::string_view id) {
  auto guide = read_guide_for_export(library, id);
  if (!guide) return guide.error();
  if (!storage::unredacted_step_numbers(guide.value().steps).empty()) return ExportError::notRedacted;
  return std::move(guide.value().title);
}

std::optional<ExportRefusal> check_export_guides(const std::vector<GuideAt>& guides) {
  if (guides.empty()) return ExportRefusal{ExportError::noSuchGuide, std::nullopt};
  std::set<std::pair<std::string, std::string>> met;
  for (std::size_t at = 0; at < guides.size(); ++at) {
    if (!met.emplace(guides[at].library.string(), guides[at].id).second) continue;
    auto checked = load_exportable_guide(guides[at].library, guides[at].id);
    if (!checked) return ExportRefusal{checked.error(), at};
  }
  return std::nullopt;
}

}  // namespace vorsel::files
