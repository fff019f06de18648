// The file form of a library guide: the guide read whole and checked, each
// recorded step with its stored picture, each text step after it without
// one, and the metadata keys the import reads back (`stepUid`, `repair`,
// `collection`, `zoomEnabled`).

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <unordered_set>

#include "platform/clock.hpp"
#include "qmf/contract.hpp"
#include "qmf/names.hpp"
#include "recorder/records/guides/annotations.hpp"
#include "recorder/records/guides/rich_text.hpp"
#include "recorder/session/capture/records/step_metadata.hpp"
#include "recorder/session/review/draft_edits.hpp"
#include "recorder/storage/lookups.hpp"
#include "vorsel/files/transfer.hpp"

namespace vorsel::files {

namespace fs = std::filesystem;
namespace storage = recorder::storage;
namespace step_records = recorder::capture::step_records;

namespace {

using Uids = std::vector<std::pair<std::uint64_t, std::string>>;

std::optional<std::string> uid_of_seq(const Uids& uids, std::uint64_t seq) {
  for (const auto& [at, uid] : uids)
    if (at == seq) return uid;
  return std::nullopt;
}

std::optional<json::Value> body_json(const std::optional<recorder::guides::RichNode>& body) {
  if (!body) return std::nullopt;
  json::Value written = recorder::guides::write_rich_text(*body);
  if (!written.is_object()) return std::nullopt;
  return written;
}

// The container refuses a whole file over one link it does not take; such a
// link stays behind in the library rather than keep the guide from leaving.
bool link_travels(const recorder::records::Link& link) {
  if (link.label.empty()) return false;
  for (const auto& prefix : qmf::qmf_contract().linkPrefixes) {
    if (link.url.size() > prefix.size() && link.url.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string lower_hex(std::string_view id) {
  std::string out(id);
  for (char& c : out)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<std::uint32_t> position_of(std::size_t index) {
  if (index > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(index);
}

qmf::Step recorded_file_step(const storage::DraftStep& step, const std::optional<recorder::manifest::System>& system,
                             const std::optional<json::Value>& repair, const Uids& uids, std::uint32_t position) {
  qmf::Step out;
  out.position = position;
  out.stepType = "STANDARD";
  out.title = step_display_title(step);
  out.bodyRichtext = step_body_rich_text(step);
  json::Value metadata = step_records::write_step_metadata(step, system);
  if (metadata.is_object()) {
    if (repair) metadata["repair"] = *repair;
    if (auto uid = uid_of_seq(uids, step.seq)) metadata["stepUid"] = *uid;
    out.metadata = std::move(metadata);
  }
  qmf::Media media;
  media.mimeType = "image/webp";
  media.width = step.pixelWidth;
  media.height = step.pixelHeight;
  media.annotations = recorder::guides::recording_annotations_to_file(step.annotations);
  out.media = std::move(media);
  return out;
}

qmf::Step text_file_step(const recorder::records::TextStep& text, const Uids& uids, std::uint32_t position) {
  qmf::Step out;
  out.position = position;
  out.stepType = "STANDARD";
  out.title = text.title;
  out.bodyRichtext = text_step_body(text.description, text.notes);
  if (text.link && link_travels(*text.link)) out.links.push_back({text.link->label, text.link->url});
  json::Value metadata = json::Value::object();
  metadata["kind"] = "slideshow";
  if (auto uid = text.uid ? text.uid : uid_of_seq(uids, text.seq)) metadata["stepUid"] = *uid;
  out.metadata = std::move(metadata);
  return out;
}

}  // namespace

std::string step_display_title(const storage::DraftStep& step) {
  return step.nameOverride ? *step.nameOverride : step.wording.title;
}

std::optional<json::Value> step_body_rich_text(const storage::DraftStep& step) {
  const auto description = step.descriptionOverride ? step.descriptionOverride : recorder::review::recorded_description(step);
  return body_json(recorder::guides::rich_text_body(description, step.notes));
}

std::optional<json::Value> text_step_body(const std::optional<std::string>& description,
                                          const std::vector<recorder::records::Note>& notes) {
  return body_json(recorder::guides::rich_text_body(description, notes));
}

Outcome<qmf::FileGuide, ExportError> build_file_guide(const fs::path& library, std::string_view id) {
  const Uids uids = storage::read_guide_folder_manifest(library, id);
  auto read = read_guide_for_export(library, id);
  if (!read) return read.error();
  storage::ReadGuide& guide = read.value();
  if (!storage::unredacted_step_numbers(guide.steps).empty()) return ExportError::notRedacted;

  qmf::FileGuide file;
  std::vector<qmf::Step> steps;
  for (std::size_t i = 0; i < guide.steps.size(); ++i) {
    auto& [recorded, extras] = guide.steps[i];
    storage::DraftStep step = storage::draft_step_of(std::move(recorded), std::move(extras), i);
    // The check above resolved each frame inside the guide's folder.
    auto frame = read_whole(step.framePath);
    if (!frame) return ExportError::notRedacted;
    auto position = position_of(steps.size());
    if (!position) return ExportError::notWritten;
    const auto& repair = i < guide.repairs.size() ? guide.repairs[i] : std::optional<json::Value>();
    steps.push_back(recorded_file_step(step, guide.system, repair, uids, *position));
    file.frames.push_back(std::move(*frame));
    for (const auto& text : step.after) {
      position = position_of(steps.size());
      if (!position) return ExportError::notWritten;
      steps.push_back(text_file_step(text, uids, *position));
      file.frames.push_back(std::nullopt);
    }
  }

  qmf::Guide& out = file.doc.guide;
  out.id = lower_hex(id);
  out.title = guide.title;
  out.kind = "SLIDESHOW";
  out.visibility = "private";
  json::Value metadata = step_records::write_guide_metadata(step_records::program_capture_agent(), false,
                                                            guide.zoomEnabled);
  if (metadata.is_object()) {
    if (guide.collection) metadata["collection"] = *guide.collection;
    out.metadata = std::move(metadata);
  }
  out.steps = std::move(steps);
  file.doc.schemaVersion = qmf::qmf_contract().schemaVersion;
  const std::chrono::system_clock::time_point now{std::chrono::milliseconds(platform::clock().now_ms())};
  file.doc.exportedAt = qmf::format_utc_timestamp(now);
  return file;
}

FileCaps guide_file_caps() {
  const auto& caps = qmf::qmf_contract().caps;
  return FileCaps{caps.entries, caps.totalBytes};
}

Outcome<std::vector<qmf::FileGuide>, ExportError> collect_backup_guides(const std::vector<fs::path>& libraries,
                                                                        FileCaps caps) {
  std::vector<qmf::FileGuide> guides;
  // The file stores each distinct picture once, beside the mimetype, the
  // envelope and a document per guide. A picture is told apart by its size
  // and a fast hash: two different pictures taken for one only undercount,
  // and the writer still refuses what breaks its caps.
  std::unordered_set<std::size_t> pictures;
  std::uint64_t entries = 2;
  std::uint64_t bytes = 0;
  for (const auto& library : libraries) {
    for (const auto& entry : storage::list_guide_folders(library)) {
      if (!std::holds_alternative<storage::probe::Readable>(entry.probe)) continue;
      auto built = build_file_guide(library, entry.id);
      if (!built) return built.error();
      ++entries;
      for (const auto& frame : built.value().frames) {
        if (!frame) continue;
        const std::size_t key = std::hash<std::string_view>{}(*frame) ^ (frame->size() * 0x9e3779b97f4a7c15ull);
        if (!pictures.insert(key).second) continue;
        ++entries;
        bytes += frame->size();
      }
      if (entries > caps.entries || bytes > caps.totalBytes) return ExportError::notWritten;
      guides.push_back(std::move(built.value()));
    }
  }
  if (guides.empty()) return ExportError::noSuchGuide;
  return guides;
}

}  // namespace vorsel::files
