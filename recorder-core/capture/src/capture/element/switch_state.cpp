#include "recorder/capture/element/switch_state.hpp"

#include <array>
#include <string_view>

namespace recorder::capture::element {
namespace {

// The element under the point, and its parent for a click on the text
// inside a toggle.
constexpr int kElementsLookedAt = 2;

bool switch_like(const std::string& role, const std::optional<std::string>& subrole) {
  return role == "AXSwitch" || role == "AXToggle" || role == "AXCheckBox" || subrole == "AXSwitch";
}

}  // namespace

SwitchState switch_state_of(ElementReader& reader, const ElementHandle& element, const std::string& role,
                            const std::optional<std::string>& subrole) {
  if (!switch_like(role, subrole)) return SwitchState::undecided;
  constexpr std::array<std::string_view, 1> kValue{"AXValue"};
  auto values = reader.read_ax_attributes(element, kValue);
  const double* number = values.empty() ? nullptr : values[0].number();
  if (!number) return SwitchState::undecided;
  return *number != 0 ? SwitchState::on : SwitchState::off;
}

SwitchState switch_state_at_point(ElementReader& reader, std::uint32_t process, double x, double y) {
  std::optional<ElementHandle> element = reader.element_under_point_of_process(process, x, y);
  for (int looked = 0; element && looked < kElementsLookedAt; ++looked) {
    constexpr std::array<std::string_view, 2> kRoles{"AXRole", "AXSubrole"};
    auto roles = reader.read_ax_attributes(*element, kRoles);
    if (roles.size() == kRoles.size() && roles[0].text()) {
      std::optional<std::string> subrole;
      if (roles[1].text()) subrole = *roles[1].text();
      SwitchState state = switch_state_of(reader, *element, *roles[0].text(), subrole);
      if (state != SwitchState::undecided) return state;
    }
    if (looked + 1 == kElementsLookedAt) break;
    constexpr std::array<std::string_view, 1> kParent{"AXParent"};
    auto parent = reader.read_ax_attributes(*element, kParent);
    const ElementHandle* up = parent.empty() ? nullptr : parent[0].element();
    if (!up) return SwitchState::undecided;
    element = *up;
  }
  return SwitchState::undecided;
}

}  // namespace recorder::capture::element
