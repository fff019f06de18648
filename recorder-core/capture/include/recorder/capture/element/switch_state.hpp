#pragma once

// The state of the switch, toggle or check box under a point, read again a
// moment after a click has had time to change it.

#include <cstdint>
#include <optional>
#include <string>

#include "recorder/capture/element/attributes.hpp"
#include "recorder/capture/element/reader.hpp"

namespace recorder::capture::element {

enum class SwitchState : std::uint8_t { off = 0, on = 1, undecided = 2 };

// Looks at the process's element under the point (screen points) and, when
// that is not a switch, at its parent; nothing further up. No element, or
// one of this program's own, is undecided.
SwitchState switch_state_at_point(ElementReader& reader, std::uint32_t process, double x, double y);

// On or off from the AXValue number of a switch-like element (role AXSwitch,
// AXToggle or AXCheckBox, or subrole AXSwitch); undecided otherwise.
SwitchState switch_state_of(ElementReader& reader, const ElementHandle& element, const std::string& role,
                            const std::optional<std::string>& subrole);

}  // namespace recorder::capture::element
