#include "recorder/capture/windows/apps.hpp"

#include <memory>

#include "recorder/records/tables/step_picture.hpp"
#include "recorder/records/text/case.hpp"
#include "recorder/records/text/scalars.hpp"
#include "recorder/wording/capture/text/words.hpp"

namespace recorder::capture::windows {
namespace {

constexpr int kIconQuality = 80;

template <class Same>
std::optional<std::uint32_t> first_process_with_key(std::span<const std::uint32_t> processes,
                                                    const settings::WindowLookup& lookup, Same same) {
  for (std::uint32_t process : processes) {
    auto key = lookup.app_identity_of_process(process);
    if (key && same(*key)) return process;
  }
  return std::nullopt;
}

bool holds_file(const std::filesystem::path& entry, std::string_view file) {
  std::error_code error;
  return std::filesystem::exists(entry / std::string(file), error);
}

bool has_pixels(const RgbaPicture& picture) {
  std::size_t needed = static_cast<std::size_t>(picture.width) * picture.height * 4;
  return picture.width > 0 && picture.height > 0 && picture.pixels.size() >= needed;
}

}  // namespace

std::optional<std::uint32_t> window_matches_app(std::span<const std::uint32_t> processes, std::string_view key,
                                                const settings::WindowLookup& lookup) {
  return first_process_with_key(processes, lookup,
                                [&](const std::string& k) { return settings::same_ignoring_ascii_case(k, key); });
}

std::optional<std::uint32_t> process_of_app_lowercase(std::span<const std::uint32_t> processes,
                                                      std::string_view key, const settings::WindowLookup& lookup) {
  const std::string wanted = recorder::text::full_lower_case(key);
  return first_process_with_key(processes, lookup,
                                [&](const std::string& k) { return recorder::text::full_lower_case(k) == wanted; });
}

std::optional<std::string> find_running_app_path(std::span<const std::uint32_t> processes,
                                                 std::string_view file_name, const settings::WindowLookup& lookup) {
  for (std::uint32_t process : processes) {
    auto key = lookup.app_identity_of_process(process);
    if (!key) continue;
    std::filesystem::path path(*key);
    const std::string name = path.filename().native();
    if (!recorder::text::detail::is_utf8(name) || !settings::same_ignoring_ascii_case(name, file_name)) continue;
    std::error_code error;
    if (std::filesystem::exists(path, error)) return key;
  }
  return std::nullopt;
}

std::optional<std::string> query_version_value(std::span<const std::string> codes, std::string_view name,
                                               const platform::desktop::VersionBlock& block) {
  // Version resources look their paths up without regard to ASCII case.
  for (const std::string& code : codes) {
    for (const auto& [translation, values] : block.values) {
      if (!settings::same_ignoring_ascii_case(translation, code)) continue;
      for (const auto& [value_name, value] : values) {
        if (settings::same_ignoring_ascii_case(value_name, name) && !value.empty()) return value;
      }
    }
  }
  return std::nullopt;
}

bool any_process_never_recorded(const std::array<std::optional<std::uint32_t>, 3>& processes,
                                const settings::WindowLookup& lookup) {
  for (const auto& process : processes) {
    if (!process || settings::never_recorded_list_empty()) continue;
    auto key = lookup.app_identity_of_process(*process);
    if (key && settings::is_never_recorded_program(*key)) return true;
  }
  return false;
}

std::vector<std::optional<RgbaPicture>> app_pictures_of_windows(std::span<const settings::WindowArea> windows,
                                                                const settings::WindowLookup& lookup,
                                                                const ShellItemPicture& picture_of) {
  std::vector<std::optional<RgbaPicture>> pictures;
  pictures.reserve(windows.size());
  for (const settings::WindowArea& window : windows) {
    std::optional<std::string> key;
    if (window.process) key = lookup.app_identity_of_process(*window.process);
    pictures.push_back(key ? picture_of(*key) : std::nullopt);
  }
  return pictures;
}

DirectoryReader read_directory(const std::filesystem::path& folder) {
  std::error_code error;
  auto it = std::make_shared<std::filesystem::directory_iterator>(folder, error);
  if (error) return [] { return std::optional<std::filesystem::path>(); };
  return [it]() -> std::optional<std::filesystem::path> {
    if (*it == std::filesystem::directory_iterator()) return std::nullopt;
    std::filesystem::path path = (*it)->path();
    std::error_code step;
    it->increment(step);
    if (step) *it = std::filesystem::directory_iterator();
    return path;
  };
}

std::optional<std::filesystem::path> first_folder_with_file(const DirectoryReader& next, std::string_view file) {
  while (auto entry = next()) {
    if (holds_file(*entry, file)) return entry;
  }
  return std::nullopt;
}

std::filesystem::path newest_folder_with_file(const DirectoryReader& next, std::string_view file,
                                              std::filesystem::path first) {
  std::filesystem::path best = std::move(first);
  std::vector<std::uint64_t> best_numbers = text::version_numbers(best.filename().native());
  while (auto entry = next()) {
    if (!holds_file(*entry, file)) continue;
    std::vector<std::uint64_t> numbers = text::version_numbers(entry->filename().native());
    // A prefix is the smaller list; on equal numbers the later entry wins.
    if (!(numbers < best_numbers)) {
      best = std::move(*entry);
      best_numbers = std::move(numbers);
    }
  }
  return best;
}

std::vector<std::optional<std::string>> render_app_icons(std::span<const AppListing> apps,
                                                         const std::vector<bool>& needed,
                                                         const ShellItemPicture& picture_of) {
  std::vector<std::optional<std::string>> icons;
  icons.reserve(apps.size());
  for (std::size_t i = 0; i < apps.size(); ++i) {
    std::optional<std::string> webp;
    if (i < needed.size() && needed[i] && apps[i].icon_source) {
      auto picture = picture_of(*apps[i].icon_source);
      if (picture && has_pixels(*picture)) {
        auto bytes = tables::encode_webp_at(std::span<const std::uint8_t>(picture->pixels).first(static_cast<std::size_t>(picture->width) * picture->height * 4), picture->width, picture->height, kIconQuality);
        if (bytes) webp = std::move(*bytes);
      }
    }
    icons.push_back(std::move(webp));
  }
  return icons;
}

std::vector<NeverRecordedEntry> never_recorded_entries(std::span<const AppListing> apps,
                                                       std::span<const std::optional<std::string>> icons) {
  std::vector<NeverRecordedEntry> entries;
  std::size_t n = std::min(apps.size(), icons.size());
  entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) entries.push_back({apps[i].bundle, apps[i].name, icons[i]});
  return entries;
}

}  // namespace recorder::capture::windows
