#pragma once

// What a monitor's EDID block says about it, as the display paths name it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::desktop::x11 {

// "<maker><product as 4 hex digits>#<serial>#<connector>": the serial is
// the block's number, else its serial descriptor, else a hash of the
// block; the connector is the output name's trailing digits. Nothing for a
// short or broken block.
std::optional<std::string> edid_monitor_path(std::span<const std::uint8_t> edid, std::string_view output_name);
// The monitor's name descriptor; nothing without one or for a broken block.
std::optional<std::string> edid_monitor_name(std::span<const std::uint8_t> edid);

}  // namespace platform::desktop::x11
