#pragma once

// Running processes matched to app keys, a program's version strings, the
// newest version folder of an installation, and the pictures and page
// entries of the never-recorded apps' list.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "recorder/records/capture/picture.hpp"
#include "recorder/settings/never_recorded.hpp"

namespace recorder::capture::windows {

// The first process whose app key equals the key after ASCII A to Z are
// folded (same length, equal bytes).
std::optional<std::uint32_t> window_matches_app(std::span<const std::uint32_t> processes, std::string_view key,
                                                const settings::WindowLookup& lookup);
// The first process whose app key equals the key once both are fully
// lower-cased (Unicode).
std::optional<std::uint32_t> process_of_app_lowercase(std::span<const std::uint32_t> processes,
                                                      std::string_view key, const settings::WindowLookup& lookup);
// The app key (a program path) of the first process whose program's file
// name equals `file_name` ignoring ASCII case and whose file exists.
std::optional<std::string> find_running_app_path(std::span<const std::uint32_t> processes,
                                                 std::string_view file_name, const settings::WindowLookup& lookup);

// The first value of that name that is not empty, trying the translation
// codes (eight hex digits, language then code page) in order.
std::optional<std::string> query_version_value(std::span<const std::string> codes, std::string_view name,
                                               const platform::desktop::VersionBlock& block);

// Whether one of up to three processes runs a never-recorded program. With
// an empty list no key is looked up.
bool any_process_never_recorded(const std::array<std::optional<std::uint32_t>, 3>& processes,
                                const settings::WindowLookup& lookup);

// The picture of an app by its key or icon source (a program path or an
// app id), at the renderer's own size; none when it cannot be rendered.
using ShellItemPicture = std::function<std::optional<RgbaPicture>(std::string_view source)>;

// Per window, the picture of the app its process runs; none without an app
// key, and then no picture is asked for.
std::vector<std::optional<RgbaPicture>> app_pictures_of_windows(std::span<const settings::WindowArea> windows,
                                                                const settings::WindowLookup& lookup,
                                                                const ShellItemPicture& picture_of);

// The next entry of a folder, in the order the system lists them; none at
// the end.
using DirectoryReader = std::function<std::optional<std::filesystem::path>()>;
DirectoryReader read_directory(const std::filesystem::path& folder);

// The first entry holding `file`, leaving the reader just after it.
std::optional<std::filesystem::path> first_folder_with_file(const DirectoryReader& next, std::string_view file);
// Of `first` and the entries left that hold `file`, the one whose name has
// the greatest version numbers (a longer list wins over its prefix, and on
// equal numbers the later entry).
std::filesystem::path newest_folder_with_file(const DirectoryReader& next, std::string_view file,
                                              std::filesystem::path first);

// An app of the never-recorded list with where its picture comes from.
struct AppListing {
  std::string bundle;
  std::string name;
  std::optional<std::string> icon_source;
};

// The page's entry of one listed app.
struct NeverRecordedEntry {
  std::string bundle;
  std::string name;
  std::optional<std::string> icon;  // its address, none without a picture
  friend bool operator==(const NeverRecordedEntry&, const NeverRecordedEntry&) = default;
};

// Per app, WebP bytes (quality 80) of its picture when one is needed and
// it has a source; none when rendering or encoding fails.
std::vector<std::optional<std::string>> render_app_icons(std::span<const AppListing> apps,
                                                         const std::vector<bool>& needed,
                                                         const ShellItemPicture& picture_of);

// The page entries, as many as the shorter list.
std::vector<NeverRecordedEntry> never_recorded_entries(std::span<const AppListing> apps,
                                                       std::span<const std::optional<std::string>> icons);

}  // namespace recorder::capture::windows
