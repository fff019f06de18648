#include "recorder/storage/system/guide_pictures.hpp"

#include <algorithm>
#include <utility>

#include "platform/system/files.hpp"
#include "recorder/storage/lookups.hpp"

namespace recorder::system {
namespace {

constexpr std::string_view kMediaTypes[] = {"image/png", "image/jpeg", "image/webp", "image/gif"};

constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n";
constexpr std::string_view kJpeg = "\xff\xd8\xff";

}  // namespace

std::optional<std::filesystem::path> GuideFiles::resolve_file_in_folder(const std::filesystem::path& library,
                                                                        std::string_view guide_id,
                                                                        std::string_view name) const {
  return storage::resolve_frame_in_folder(library, guide_id, name);
}

std::string_view media_type(PictureKind kind) { return kMediaTypes[static_cast<std::size_t>(kind)]; }

std::optional<PictureKind> picture_kind(std::string_view bytes) {
  if (bytes.size() >= 8 && bytes.substr(0, 8) == kPng) return PictureKind::png;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == kJpeg) return PictureKind::jpeg;
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return PictureKind::webp;
  if (bytes.size() >= 4 && bytes.substr(0, 4) == "GIF8") return PictureKind::gif;
  return std::nullopt;
}

std::shared_ptr<const RunGuideSource> make_run_guide_source(std::filesystem::path library, std::string guide_id,
                                                            const std::vector<std::optional<std::string>>& step_pictures,
                                                            std::shared_ptr<const GuideFiles> files) {
  auto source = std::make_shared<RunGuideSource>();
  source->library = std::move(library);
  source->guide_id = std::move(guide_id);
  for (const auto& picture : step_pictures) {
    if (picture) source->pictures.push_back(*picture);
  }
  source->files = std::move(files);
  return source;
}

std::optional<GuidePicture> guide_picture(const RunGuideSource& source, std::string_view name) {
  const bool listed = std::find(source.pictures.begin(), source.pictures.end(), name) != source.pictures.end();
  if (!listed || !source.files) return std::nullopt;
  auto path = source.files->resolve_file_in_folder(source.library, source.guide_id, name);
  if (!path) return std::nullopt;
  GuidePicture picture;
  if (platform::system::files().read_file(*path, picture.bytes)) return std::nullopt;
  auto kind = picture_kind(picture.bytes);
  if (!kind) return std::nullopt;
  picture.kind = *kind;
  return picture;
}

bool keep_run_repair(const RunGuideSource& source, std::string_view guide_id, const RunState& state,
                     const RepairData& repair) {
  if (guide_id != source.guide_id || !source.files) return false;
  return source.files->write_step_repair(source.library, source.guide_id, state, repair);
}

}  // namespace recorder::system
