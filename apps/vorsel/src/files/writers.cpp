// Library guides into guide files: one guide, several, or every guide of
// the libraries, on disk or in memory. Every guide meant for a file is built
// before anything is written, and the container's writer puts the file in
// place whole or not at all.

#include <chrono>
#include <limits>
#include <set>
#include <unordered_set>

#include "platform/clock.hpp"
#include "platform/desktop/desktop.hpp"
#include "qmf/import.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/text/clip.hpp"
#include "recorder/storage/pending.hpp"
#include "vorsel/context.hpp"
#include "vorsel/files/transfer.hpp"

namespace vorsel::files {

namespace fs = std::filesystem;

namespace {

std::chrono::system_clock::time_point clock_now() {
  return std::chrono::system_clock::time_point{std::chrono::milliseconds(platform::clock().now_ms())};
}

// A step picture the container refuses was damaged on disk: neither
// another place nor a second try helps, so it is told apart from a write
// that failed.
ExportError export_error_of(const qmf::QmfError& error) {
  if (error.kind == qmf::QmfErrorKind::BadFrame) return ExportError::pictureDamaged;
  // Out of space, the user is told so: another place on the same disk would not help.
  if (const auto* io = std::get_if<qmf::IoKind>(&error.detail); io && *io == qmf::IoKind::StorageFull)
    return ExportError::diskFull;
  const auto* fault = std::get_if<qmf::GuideFault>(&error.detail);
  if (fault && fault->kind == qmf::GuideFaultKind::StepRefused && fault->step == qmf::StepFault::MediaSizeDiffers)
    return ExportError::pictureDamaged;
  return ExportError::notWritten;
}

std::optional<ExportError> written(const std::vector<qmf::FileGuide>& guides, const fs::path& target) {
  // The container's writer puts its temporary beside the target under this
  // name; it is noted while it may exist, so a kill leaves nothing behind
  // after the next start.
  fs::path part = target;
  part += ".part";
  recorder::storage::PendingTemporary pending(part);
  auto failed = qmf::write_qmf_file(target, guides, make_created_by(), clock_now());
  if (!failed) return std::nullopt;
  return export_error_of(*failed);
}

// The first `count` Unicode scalar values of valid UTF-8.
std::string first_scalars(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (seen++ == count) break;
  }
  return text.substr(0, at);
}

}  // namespace

qmf::CreatedBy make_created_by() {
  // The system the file was made on, as the capture agent names it: the
  // program is made for Windows, which is the word without a desktop.
  std::string system = platform::desktop::installed() ? platform::desktop::get().system().os : "windows";
  return qmf::CreatedBy{std::string(kProductName), std::string(kVersion), std::move(system)};
}

void give_fresh_guide_ids(std::vector<qmf::FileGuide>& guides) {
  std::unordered_set<std::string> met;
  for (auto& guide : guides) {
    std::string& id = guide.doc.guide.id;
    while (!met.insert(id).second) id = recorder::storage::new_random_id();
  }
}

Outcome<std::string, ExportError> guide_to_qmf_bytes(qmf::FileGuide guide) {
  std::vector<qmf::FileGuide> one;
  one.push_back(std::move(guide));
  auto bytes = qmf::write_qmf_bytes(one, make_created_by(), clock_now());
  if (!bytes) return export_error_of(bytes.error());
  return std::move(*bytes);
}

Outcome<Nothing, ExportError> write_guide_file(const fs::path& library, std::string_view id, const fs::path& target) {
  auto built = build_file_guide(library, id);
  if (!built) return built.error();
  std::vector<qmf::FileGuide> one;
  one.push_back(std::move(built.value()));
  if (auto failed = written(one, target)) return *failed;
  return Nothing{};
}

Outcome<std::size_t, ExportRefusal> write_guides_file(const std::vector<GuideAt>& guides, const fs::path& target) {
  if (guides.empty()) return ExportRefusal{ExportError::noSuchGuide, std::nullopt};
  std::set<std::pair<std::string, std::string>> met;
  std::vector<qmf::FileGuide> built;
  for (std::size_t at = 0; at < guides.size(); ++at) {
    if (!met.emplace(guides[at].library.string(), guides[at].id).second) continue;
    auto guide = build_file_guide(guides[at].library, guides[at].id);
    if (!guide) return ExportRefusal{guide.error(), at};
    built.push_back(std::move(guide.value()));
  }
  give_fresh_guide_ids(built);
  if (auto failed = written(built, target)) return ExportRefusal{*failed, std::nullopt};
  return built.size();
}

Outcome<std::size_t, ExportError> write_backup_file(const std::vector<fs::path>& libraries, const fs::path& target,
                                                    FileCaps caps) {
  auto collected = collect_backup_guides(libraries, caps);
  if (!collected) return collected.error();
  auto& guides = collected.value();
  give_fresh_guide_ids(guides);
  if (auto failed = written(guides, target)) return *failed;
  return guides.size();
}

std::string default_export_name(std::string_view text, std::string_view extension) {
  const std::string clean = qmf::sanitize_file_name(text);
  const auto collapsed = recorder::text::clip_text(clean, std::numeric_limits<std::size_t>::max());
  std::string name = collapsed ? first_scalars(*collapsed, 120) : std::string();
  if (name.empty()) name = "Guide";
  return name + "." + std::string(extension);
}

}  // namespace vorsel::files
