#include "recorder/capture/windows/thumbnails.hpp"

#include <algorithm>

#include "recorder/records/storage/folders.hpp"

namespace recorder::capture::windows {
namespace {

constexpr std::string_view kSchemeAddress = "http://razezuv.localhost/";

std::string add_entry(std::vector<ThumbnailEntry>& table, std::string picture, const ThumbnailKey& key) {
  ThumbnailEntry entry{storage::new_random_id(), std::move(picture), key};
  std::string address = thumbnail_address(entry.id);
  table.push_back(std::move(entry));
  return address;
}

const ThumbnailEntry* icon_of(const std::vector<ThumbnailEntry>& table, std::string_view bundle) {
  for (const ThumbnailEntry& entry : table) {
    if (entry.key.kind == ThumbnailKey::Kind::app_icon && entry.key.identity == bundle) return &entry;
  }
  return nullptr;
}

}  // namespace

bool operator==(const ThumbnailKey& a, const ThumbnailKey& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == ThumbnailKey::Kind::process_icon) return a.process == b.process;
  if (a.kind == ThumbnailKey::Kind::app_icon) return a.identity == b.identity;
  return true;
}

std::string thumbnail_address(std::string_view id) {
  std::string address(kSchemeAddress);
  address += id;
  return address;
}

std::vector<std::optional<std::string>> register_thumbnails(std::vector<ThumbnailEntry>& table,
                                                            std::span<const std::optional<std::string>> pictures,
                                                            const ThumbnailKey& key) {
  std::vector<std::optional<std::string>> addresses;
  addresses.reserve(pictures.size());
  for (const auto& picture : pictures) {
    addresses.push_back(picture ? std::optional(add_entry(table, *picture, key)) : std::nullopt);
  }
  return addresses;
}

std::vector<std::string> register_preview_pictures(std::vector<ThumbnailEntry>& table, const std::string& picture,
                                                   std::size_t count, const ThumbnailKey& key) {
  std::vector<std::string> addresses;
  addresses.reserve(count);
  for (std::size_t i = 0; i < count; ++i) addresses.push_back(add_entry(table, picture, key));
  return addresses;
}

std::vector<std::optional<std::string>> store_app_icons(std::vector<ThumbnailEntry>& table,
                                                        std::span<const AppListing> apps,
                                                        std::span<const std::optional<std::string>> pictures) {
  std::vector<std::optional<std::string>> addresses;
  addresses.reserve(apps.size());
  for (std::size_t i = 0; i < apps.size(); ++i) {
    if (const ThumbnailEntry* stored = icon_of(table, apps[i].bundle)) {
      addresses.push_back(thumbnail_address(stored->id));
    } else if (i < pictures.size() && pictures[i]) {
      addresses.push_back(add_entry(table, *pictures[i], ThumbnailKey::app_icon(apps[i].bundle)));
    } else {
      addresses.emplace_back();
    }
  }
  return addresses;
}

void prune_app_icons(std::vector<ThumbnailEntry>& table, std::span<const NeverRecordedEntry> listed) {
  std::erase_if(table, [&](const ThumbnailEntry& entry) {
    if (entry.key.kind != ThumbnailKey::Kind::app_icon) return false;
    return std::none_of(listed.begin(), listed.end(),
                        [&](const NeverRecordedEntry& app) { return app.bundle == entry.key.identity; });
  });
}

std::vector<bool> apps_without_thumbnail(std::span<const std::string> keys, const std::vector<ThumbnailEntry>& table) {
  std::vector<bool> missing;
  missing.reserve(keys.size());
  for (const std::string& key : keys) missing.push_back(icon_of(table, key) == nullptr);
  return missing;
}

}  // namespace recorder::capture::windows
