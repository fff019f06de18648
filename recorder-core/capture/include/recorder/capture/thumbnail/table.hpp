#pragma once

// The one thumbnail table of the process: small WebP pictures the native
// side makes for the pages, kept under random ids and served through the
// `razezuv` scheme. The table's lock is held only to copy entries in or out,
// never while a picture is made or encoded.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell/shell.hpp"
#include "recorder/capture/windows/thumbnails.hpp"
#include "recorder/records/capture/picture.hpp"

namespace recorder::capture::thumbnail {

using windows::ThumbnailEntry;
using windows::ThumbnailKey;

enum class PreviewKind { window, display };

// Lossy WebP at quality 80; none for a side of 0, a size that overflows or
// a buffer shorter than its size.
std::optional<std::string> encode_thumbnail_webp(const RgbaPicture& picture);

class ThumbnailTable {
 public:
  // Drops the kind's previews and names the next generation of them.
  std::uint64_t begin_preview_generation(PreviewKind kind);
  // `count` addresses of one picture, in order; none when a newer
  // generation of the kind has begun since `generation`.
  std::optional<std::vector<std::string>> publish_preview(PreviewKind kind, std::uint64_t generation,
                                                          const std::string& webp, std::size_t count);
  // One address per picture present and encoded, in order; the previous
  // batch goes.
  std::vector<std::optional<std::string>> publish_target_list_icons(std::span<const std::optional<RgbaPicture>> pictures);
  void remove_thumbnails_by_key(const ThumbnailKey& key);
  // 200 with the picture, taking a preview out as it is served; 404 with an
  // empty body for any other id.
  platform::shell::SchemeResponse serve_thumbnail(const platform::shell::SchemeRequest& request);

  // The entries under the table's lock, for the registrations made by the
  // target list and the installed apps.
  template <class Call>
  decltype(auto) with_entries(Call&& call) {
    std::lock_guard lock(mutex_);
    return std::forward<Call>(call)(entries_);
  }

 private:
  std::uint64_t& generation_of(PreviewKind kind) { return kind == PreviewKind::window ? windows_ : displays_; }

  std::mutex mutex_;
  std::vector<ThumbnailEntry> entries_;
  std::uint64_t windows_ = 0;
  std::uint64_t displays_ = 0;
};

// The process's table, made empty on first use and kept until exit.
ThumbnailTable& thumbnail_table();

// The `razezuv` responder over the process's table; it answers on the
// thread the shell calls it on.
platform::shell::SchemeHandler thumbnail_scheme_handler();

// The id a picture scheme's request names: its path with every leading
// "/" taken off.
std::string_view requested_id(const platform::shell::SchemeRequest& request);

// 200 with `content-type` image/webp and no caching; the bare answers of a
// refused request.
platform::shell::SchemeResponse picture_response(std::string bytes);
platform::shell::SchemeResponse empty_response(int status);

}  // namespace recorder::capture::thumbnail
