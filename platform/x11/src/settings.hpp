#pragma once

// The desktop's settings as X clients publish them: the root's resource
// string (Xft.dpi) and the XSETTINGS manager's block.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::desktop::x11 {

// Xft.dpi from the root's RESOURCE_MANAGER string; nothing when absent or
// not a positive number.
std::optional<double> resource_dpi(std::string_view resources);

// The integer and text settings of an XSETTINGS block (colours are
// skipped); empty for a block that cannot be read.
struct XSettings {
  std::map<std::string, std::int32_t> integers{};
  std::map<std::string, std::string> texts{};
};
XSettings parse_xsettings(std::span<const std::uint8_t> block);

}  // namespace platform::desktop::x11
