#include "recorder/storage/imports.hpp"

#include <webp/decode.h>

#include <atomic>
#include <mutex>

#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/text/clip.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/storage/probe.hpp"
#include "recorder/storage/titles.hpp"

namespace recorder::storage {
namespace {

constexpr std::string_view kProgramVersion = "1.5.1";

std::mutex& conversion_mutex() {
  static std::mutex mutex;
  return mutex;
}

GuideStepsConversion& installed_conversion() {
  static GuideStepsConversion conversion;
  return conversion;
}

std::atomic<std::uint64_t>& decodes() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

std::string clipped_or_empty(std::string_view text, std::size_t limit) {
  return text::clip_text(text, limit).value_or(std::string());
}

std::optional<std::string> clipped(const std::optional<std::string>& text, std::size_t limit) {
  if (!text) return std::nullopt;
  return text::clip_text(*text, limit);
}

Stored<std::string> copy_with_title(const std::filesystem::path& library, std::string_view id,
                                    const std::function<std::string(std::string_view)>& title_of) {
  auto folder = folder_for_id(library, id);
  std::optional<FolderProbe> probe;
  if (folder) probe = probe_folder_manifest(*folder);
  const auto* readable = probe ? std::get_if<probe::Readable>(&*probe) : nullptr;
  if (!readable)
    return storage_error(StorageKind::StepsNotSaved, std::errc::no_such_file_or_directory, std::string(kNoSuchGuide));
  return duplicate_guide_folder(library, id, title_of(guide_title_or_date(readable->manifest)));
}

ImportFailure failure(ImportFailureKind kind, std::optional<std::size_t> step = std::nullopt) {
  return ImportFailure{kind, step};
}

}  // namespace

void install_guide_steps_to_recorded_steps(GuideStepsConversion conversion) {
  std::lock_guard lock(conversion_mutex());
  installed_conversion() = std::move(conversion);
}

std::optional<RecordedFromGuide> guide_steps_to_recorded_steps(std::span<const IncomingStep> steps,
                                                               std::uint64_t start_ms) {
  GuideStepsConversion conversion;
  {
    std::lock_guard lock(conversion_mutex());
    conversion = installed_conversion();
  }
  if (!conversion) return std::nullopt;
  return conversion(steps, start_ms);
}

std::string copy_title(std::string_view title, words::UiLanguage language) {
  return clipped_or_empty(words::look_up_word("native.copyOf", language, {{"title", title}}), kGuideTitleLimit);
}

std::string changes_from_title(std::string_view title, std::string_view device, words::UiLanguage language) {
  return clipped_or_empty(
      words::look_up_word("native.changesFrom", language, {{"title", title}, {"device", device}}),
      kGuideTitleLimit);
}

Stored<std::string> copy_guide_folder(const std::filesystem::path& library, std::string_view id) {
  return copy_with_title(library, id, [](std::string_view title) { return copy_title(title); });
}

Stored<std::string> copy_guide_as_conflict_copy(const std::filesystem::path& library, std::string_view id,
                                                std::string_view device) {
  return copy_with_title(library, id,
                         [device](std::string_view title) { return changes_from_title(title, device); });
}

std::uint64_t guide_picture_decodes() { return decodes().load(); }

std::optional<std::string> frame_from_guide_picture(const IncomingStep& step) {
  const std::uint32_t width = step.width;
  const std::uint32_t height = step.height;
  if (width < 1 || width > kMaxPictureSide || height < 1 || height > kMaxPictureSide) return std::nullopt;
  if (std::uint64_t{width} * height > kMaxPicturePixels) return std::nullopt;
  const auto* data = reinterpret_cast<const std::uint8_t*>(step.frame.data());
  // The bitstream's own size first: a few bytes can name a canvas of a
  // gigabyte, and only a picture of the declared size is worth decoding.
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, step.frame.size(), &features) != VP8_STATUS_OK) return std::nullopt;
  if (features.width < 0 || features.height < 0 || static_cast<std::uint32_t>(features.width) != width ||
      static_cast<std::uint32_t>(features.height) != height)
    return std::nullopt;
  // Decoded once, whole, to know that every pixel is there; the picture
  // itself is kept as it came, so an import never costs it any quality.
  decodes().fetch_add(1);
  int decoded_width = 0;
  int decoded_height = 0;
  std::uint8_t* pixels = WebPDecodeRGBA(data, step.frame.size(), &decoded_width, &decoded_height);
  if (!pixels) return std::nullopt;
  WebPFree(pixels);
  if (static_cast<std::uint32_t>(decoded_width) != width || static_cast<std::uint32_t>(decoded_height) != height)
    return std::nullopt;
  return step.frame;
}

std::optional<records::Element> element_from_guide_step(const IncomingStep& step) {
  if (!step.element) return std::nullopt;
  const IncomingElement& from = *step.element;
  auto role = text::clip_text(from.role, kImportedTextLimit);
  if (!role) return std::nullopt;
  records::Element element;
  element.role = std::move(*role);
  element.name = clipped(from.name, kImportedTextLimit);
  element.identifier = clipped(from.identifier, kImportedTextLimit);
  element.surface = clipped(from.surface, kImportedTextLimit);
  element.section = clipped(from.section, kImportedTextLimit);
  element.near = clipped(from.near, kImportedTextLimit);
  for (const auto& sibling : from.siblings) {
    if (element.siblings.size() == kSiblingsKept) break;
    if (auto kept = text::clip_text(sibling, kImportedTextLimit)) element.siblings.push_back(std::move(*kept));
  }
  element.switched = from.switched;
  element.secure = false;
  return element;
}

std::vector<UidPair> collect_step_uids(const IncomingGuide& guide) {
  std::vector<UidPair> pairs;
  for (std::size_t i = 0; i < guide.steps.size(); ++i)
    if (guide.steps[i].uid) pairs.emplace_back(i + 1, *guide.steps[i].uid);
  return pairs;
}

Imported<PreparedGuideFolder> write_imported_guide_folder(const IncomingGuide& guide, std::uint64_t now_ms) {
  if (guide.steps.empty()) return failure(ImportFailureKind::noSteps);
  PreparedGuideFolder prepared;
  for (std::size_t i = 0; i < guide.steps.size(); ++i) {
    auto frame = frame_from_guide_picture(guide.steps[i]);
    if (!frame) return failure(ImportFailureKind::pictureRefused, i);
    prepared.frames.emplace_back(i + 1, std::move(*frame));
  }
  auto recorded = guide_steps_to_recorded_steps(guide.steps, now_ms);
  if (!recorded) return failure(ImportFailureKind::notWritten);

  manifest::Manifest m;
  m.steps = std::move(recorded->steps);
  m.v = manifest::manifest_version(m.steps);
  manifest::About& about = m.recording;
  about.appVersion = std::string(kProgramVersion);
  about.startedAt = now_ms;
  about.endedAt = now_ms;
  // The guide is whole as it arrives: it ended as a finished recording does.
  about.end = manifest::Finished{};
  about.accounting.captured = m.steps.size();
  about.title = text::clip_text(guide.title, kGuideTitleLimit);
  about.displays = std::move(recorded->displays);
  about.zoomEnabled = guide.zoomEnabled;
  about.dataMasking = false;
  if (guide.os) about.system = manifest::System{*guide.os, guide.osVersion, guide.theme, guide.language};

  std::string bytes;
  try {
    bytes = manifest::recording_manifest_json(m);
  } catch (const json::Value::exception&) {
    return failure(ImportFailureKind::notWritten);
  }
  for (std::size_t i = 0; i < guide.steps.size(); ++i) {
    const auto& repair = guide.steps[i].repair;
    if (!repair || !repair->is_object()) continue;
    auto repaired = with_step_repair(bytes, i + 1, *repair);
    if (!repaired) return failure(ImportFailureKind::notWritten);
    bytes = std::move(*repaired);
  }
  if (guide.collection) {
    auto filed = with_manifest_collection(bytes, guide.collection);
    if (!filed) return failure(ImportFailureKind::notWritten);
    bytes = std::move(*filed);
  }
  // None here means every step had its uid already.
  if (auto with_uids = with_missing_uids(bytes, collect_step_uids(guide))) bytes = std::move(*with_uids);
  prepared.manifest = std::move(bytes);
  prepared.id = guide.id;
  return prepared;
}

Imported<std::string> store_imported_guide_folder(const std::filesystem::path& library,
                                                  const PreparedGuideFolder& prepared, bool replace) {
  std::optional<ReplaceRequest> wanted;
  if (prepared.id && is_id(*prepared.id)) wanted = ReplaceRequest{*prepared.id, replace};
  auto stored = store_guide_folder_from_frames(library, prepared.frames, prepared.manifest, wanted);
  if (!stored) return ImportFailure{ImportFailureKind::notWritten, std::nullopt, stored.error().source.code};
  return std::move(stored.value());
}

Imported<std::string> store_server_guide_folder(const std::filesystem::path& library, const IncomingGuide& guide,
                                                std::uint64_t now_ms, bool replace) {
  auto prepared = write_imported_guide_folder(guide, now_ms);
  if (auto* refused = std::get_if<ImportFailure>(&prepared)) return *refused;
  return store_imported_guide_folder(library, std::get<PreparedGuideFolder>(prepared), replace);
}

}  // namespace recorder::storage
