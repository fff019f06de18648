#include "vorsel/context.hpp"

#include <stdexcept>

#include "embedded.hpp"

namespace vorsel {

std::span<const std::uint8_t> default_icon_rgba() {
  return embedded::bytes(vorsel_default_icon, vorsel_default_icon_end);
}

platform::shell::Icon default_icon() {
  auto rgba = default_icon_rgba();
  return platform::shell::Icon{kDefaultIconSide, kDefaultIconSide, platform::shell::Bytes(rgba.begin(), rgba.end())};
}

namespace {

// A development build would load its pages from here; this program serves
// the stored pages instead, so the address is only checked and carried.
constexpr std::string_view kDevAddress = "http://localhost:5175/";
constexpr std::string_view kFrontendFolder = "../dist";

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

bool parses_as_local_http(std::string_view address) {
  constexpr std::string_view prefix = "http://localhost:";
  if (address.substr(0, prefix.size()) != prefix) return false;
  auto rest = address.substr(prefix.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return false;
  for (char c : rest.substr(0, slash)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

AppContext build_app_context(const StoredPages& pages) {
  AppContext context;
  context.product_name = std::string(kProductName);
  context.version = std::string(kVersion);
  context.identifier = std::string(kIdentifier);

  auto version = SemVer::parse(kVersion);
  require(version.has_value(), "the program's version does not parse");
  context.package = PackageInfo{context.product_name, *version, "", "", std::string(kPackageName)};

  require(parses_as_local_http(kDevAddress), "the development address does not parse");
  context.build = BuildSettings{std::string(kDevAddress), std::string(kFrontendFolder)};

  auto rows = window_table();
  context.windows.assign(rows.begin(), rows.end());
  context.security.policy = std::string(content_security_policy());
  context.plugins = built_plugin_settings();
  context.pages = &pages;
  context.access = build_access();

  context.default_icon = default_icon_rgba();
  require(context.default_icon.size() == std::size_t{kDefaultIconSide} * kDefaultIconSide * 4,
          "the default icon is not 32 by 32 RGBA");
  return context;
}

}  // namespace vorsel
