#include "recorder/capture/thumbnail/table.hpp"

#include <webp/encode.h>

#include <algorithm>
#include <limits>

namespace recorder::capture::thumbnail {
namespace {

constexpr float kQuality = 80;

ThumbnailKey key_of(PreviewKind kind) {
  return {kind == PreviewKind::window ? ThumbnailKey::Kind::window_preview : ThumbnailKey::Kind::display_preview, 0,
          {}};
}

bool is_preview(const ThumbnailKey& key) {
  return key.kind == ThumbnailKey::Kind::window_preview || key.kind == ThumbnailKey::Kind::display_preview;
}

}  // namespace

std::optional<std::string> encode_thumbnail_webp(const RgbaPicture& picture) {
  if (picture.width == 0 || picture.height == 0) return std::nullopt;
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(std::size_t(picture.width), std::size_t(picture.height), &bytes) ||
      __builtin_mul_overflow(bytes, std::size_t(4), &bytes)) {
    return std::nullopt;
  }
  if (picture.pixels.size() < bytes) return std::nullopt;
  if (picture.width > std::numeric_limits<int>::max() / 4 || picture.height > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeRGBA(picture.pixels.data(), static_cast<int>(picture.width),
                                          static_cast<int>(picture.height), static_cast<int>(picture.width * 4),
                                          kQuality, &out);
  if (size == 0 || out == nullptr) {
    WebPFree(out);
    return std::nullopt;
  }
  std::string webp(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return webp;
}

std::uint64_t ThumbnailTable::begin_preview_generation(PreviewKind kind) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [key = key_of(kind)](const ThumbnailEntry& e) { return e.key == key; });
  return ++generation_of(kind);
}

std::optional<std::vector<std::string>> ThumbnailTable::publish_preview(PreviewKind kind, std::uint64_t generation,
                                                                        const std::string& webp, std::size_t count) {
  std::lock_guard lock(mutex_);
  if (generation_of(kind) != generation) return std::nullopt;
  return windows::register_preview_pictures(entries_, webp, count, key_of(kind));
}

std::vector<std::optional<std::string>> ThumbnailTable::publish_target_list_icons(
    std::span<const std::optional<RgbaPicture>> pictures) {
  std::vector<std::optional<std::string>> encoded;
  encoded.reserve(pictures.size());
  for (const auto& picture : pictures) encoded.push_back(picture ? encode_thumbnail_webp(*picture) : std::nullopt);
  std::lock_guard lock(mutex_);
  const ThumbnailKey key{ThumbnailKey::Kind::target_list_icon, 0, {}};
  std::erase_if(entries_, [&key](const ThumbnailEntry& e) { return e.key == key; });
  return windows::register_thumbnails(entries_, encoded, key);
}

void ThumbnailTable::remove_thumbnails_by_key(const ThumbnailKey& key) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&key](const ThumbnailEntry& e) { return e.key == key; });
}

platform::shell::SchemeResponse ThumbnailTable::serve_thumbnail(const platform::shell::SchemeRequest& request) {
  const std::string_view id = requested_id(request);
  std::string bytes;
  {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(entries_.begin(), entries_.end(), [id](const ThumbnailEntry& e) { return e.id == id; });
    if (found == entries_.end()) return empty_response(404);
    if (is_preview(found->key)) {
      bytes = std::move(found->picture);
      entries_.erase(found);
    } else {
      bytes = found->picture;
    }
  }
  return picture_response(std::move(bytes));
}

ThumbnailTable& thumbnail_table() {
  static ThumbnailTable table;
  return table;
}

platform::shell::SchemeHandler thumbnail_scheme_handler() {
  return [](platform::shell::SchemeRequest request, platform::shell::SchemeResponder responder) {
    responder.respond(thumbnail_table().serve_thumbnail(request));
  };
}

std::string_view requested_id(const platform::shell::SchemeRequest& request) {
  std::string_view path = request.path;
  // The shell hands the path without its query; one that still carries it
  // is cut at the "?".
  path = path.substr(0, path.find('?'));
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return path;
}

platform::shell::SchemeResponse picture_response(std::string bytes) {
  platform::shell::SchemeResponse response;
  response.status = 200;
  response.mime_type = "image/webp";
  response.headers = {{"cache-control", "no-store"}};
  response.body.assign(bytes.begin(), bytes.end());
  return response;
}

platform::shell::SchemeResponse empty_response(int status) {
  platform::shell::SchemeResponse response;
  response.status = status;
  return response;
}

}  // namespace recorder::capture::thumbnail
