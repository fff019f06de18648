#pragma once

// The application context: the configuration compiled into the program and
// handed to the shell at start. Built once, on the context thread, then
// read-only from any thread. The stored pages, their hash lists and the
// default icon stay in read-only data and are referred to, never copied.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "platform/shell/shell.hpp"
#include "vorsel/context_access.hpp"
#include "vorsel/context_pages.hpp"
#include "vorsel/context_semver.hpp"

namespace vorsel {

// ------------------------------------------------------------- identity

inline constexpr std::string_view kProductName = "Quellmark Vorsel";
inline constexpr std::string_view kVersion = "1.5.1";
inline constexpr std::string_view kIdentifier = "io.quellmark.vorsel";
inline constexpr std::string_view kPackageName = "quellmark-vorsel";

// What the Windows build of the executable carries in its resources. This
// build makes no Windows resources; the texts are kept here so both builds
// describe the program alike.
namespace windows_resources {
inline constexpr std::uint16_t kFileVersion[4] = {1, 5, 1, 0};
inline constexpr std::uint16_t kProductVersion[4] = {1, 5, 1, 0};
inline constexpr std::string_view kLanguage = "000004b0";  // language neutral, Unicode
inline constexpr std::string_view kCompanyName = "Quellmark";
inline constexpr std::string_view kFileDescription = "Quellmark Vorsel";
inline constexpr std::string_view kFileVersionText = "1.5.1";
inline constexpr std::string_view kProductNameText = "Quellmark Vorsel";
inline constexpr std::string_view kProductVersionText = "1.5.1";
inline constexpr std::uint16_t kIconSizes[6] = {32, 16, 24, 48, 64, 256};
inline constexpr std::string_view kIconFile = "icons/windows/icon.ico";
inline constexpr std::string_view kCommonControlsVersion = "6.0.0.0";
}  // namespace windows_resources

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;      // empty, present
  std::string description;  // empty, present
  std::string package_name;
};

struct BuildSettings {
  std::string dev_address;     // only a development build would load pages from it
  std::string frontend_folder;
};

// ---------------------------------------------------------- window table

enum class RowTheme { Light, Dark };

// One row of the window table. Sizes are logical pixels.
struct WindowSpec {
  std::string label;
  std::string page;
  std::string title;
  double width = 0;
  double height = 0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;
  std::optional<double> y;
  bool made_at_start = true;
  bool centred = false;
  bool resizable = true;
  bool maximisable = true;
  bool minimisable = true;
  bool closable = true;
  bool decorated = true;
  bool visible = true;
  bool takes_focus = true;
  bool focusable = true;
  bool transparent = false;
  bool fullscreen = false;
  bool maximised = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool all_desktops = false;
  bool skip_taskbar = false;
  bool capture_protected = false;
  bool shadow = true;
  bool file_drop = true;
  std::optional<std::string> background;
  std::optional<RowTheme> theme;
};

// The six rows, in stored order.
std::span<const WindowSpec> window_table();
// The row labelled exactly `label`, or nothing (the panels have none).
const WindowSpec* find_window_row(std::string_view label);
// What the shell makes a window from.
platform::shell::WindowSpec shell_window_spec(const WindowSpec& row);

// ---------------------------------------------------------- the default icon

// 32 by 32 pixels of 8-bit RGBA, row by row from the top, in read-only data.
inline constexpr std::uint32_t kDefaultIconSide = 32;
std::span<const std::uint8_t> default_icon_rgba();
platform::shell::Icon default_icon();

// ------------------------------------------------------------- plug-ins

// "deep-link" and "updater", as built.
json::Ordered built_plugin_settings();
// The update-signing public key the build was configured with.
std::string_view update_public_key();
// Points the updater at `address`: `endpoints` becomes [address] and
// `dangerousInsecureTransportProtocol` is set to `insecure`. Without an
// address, or when `updater` is missing or not an object, nothing changes.
void set_updater_endpoint(json::Ordered& plugins, const std::optional<std::string>& address,
                          bool insecure);

// ------------------------------------------------------------- the context

struct SecuritySettings {
  std::string policy;
  bool hash_sources_added = true;
  bool freeze_prototypes = false;
  bool file_scheme = false;
  bool isolation_frame = false;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  PackageInfo package;
  BuildSettings build;
  std::vector<WindowSpec> windows;
  SecuritySettings security;
  json::Ordered plugins;
  const StoredPages* pages = nullptr;
  Access access;
  std::span<const std::uint8_t> default_icon;
};

// Made once per process, on the context thread. Throws only when a
// built-in value does not parse.
AppContext build_app_context(const StoredPages& pages);

}  // namespace vorsel
