#pragma once

// The entries of the one thumbnail table behind the `razezuv` scheme, and
// the registrations made into it: previews, thumbnails and app icons. The
// table itself, with its lock and its responder, belongs to the frame side;
// every routine here runs with that lock held by its caller.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recorder/capture/windows/apps.hpp"

namespace recorder::capture::windows {

// Who published an entry, and so when it goes away.
struct ThumbnailKey {
  enum class Kind { target_list_icon, window_preview, display_preview, process_icon, app_icon };
  Kind kind = Kind::target_list_icon;
  std::uint32_t process = 0;  // of a process icon
  std::string identity;       // the app key (bundle) of an app icon

  static ThumbnailKey app_icon(std::string identity) { return {Kind::app_icon, 0, std::move(identity)}; }
  // Of the same kind and, for process and app icons, the same process or
  // the same identity byte for byte.
  friend bool operator==(const ThumbnailKey& a, const ThumbnailKey& b);
};

struct ThumbnailEntry {
  std::string id;       // 32 lower-case hexadecimal digits
  std::string picture;  // WebP bytes
  ThumbnailKey key;
};

// "http://razezuv.localhost/" and the id: how a web view reaches an entry.
std::string thumbnail_address(std::string_view id);

// Per present picture a new entry with the given key and its address; an
// absent one gives none and no entry.
std::vector<std::optional<std::string>> register_thumbnails(std::vector<ThumbnailEntry>& table,
                                                            std::span<const std::optional<std::string>> pictures,
                                                            const ThumbnailKey& key);

// `count` entries, each with its own id and copy of the picture.
std::vector<std::string> register_preview_pictures(std::vector<ThumbnailEntry>& table, const std::string& picture,
                                                   std::size_t count, const ThumbnailKey& key);

// Per app, its icon's address: the entry already tagged with its bundle
// (a picture made now is then dropped, so an app keeps its first icon), a
// new entry for a picture made now, or none.
std::vector<std::optional<std::string>> store_app_icons(std::vector<ThumbnailEntry>& table,
                                                        std::span<const AppListing> apps,
                                                        std::span<const std::optional<std::string>> pictures);

// Drops the app icons whose bundle is not listed; every other entry stays,
// in order.
void prune_app_icons(std::vector<ThumbnailEntry>& table, std::span<const NeverRecordedEntry> listed);

// Per app key, whether no app icon of the table carries it.
std::vector<bool> apps_without_thumbnail(std::span<const std::string> keys, const std::vector<ThumbnailEntry>& table);

}  // namespace recorder::capture::windows
