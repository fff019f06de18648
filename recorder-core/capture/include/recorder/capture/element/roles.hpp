#pragma once

// The AX-style vocabulary every control is described in: the role and
// subrole of an automation element, worked out from its control type and a
// few of its properties, and the element kind a role and subrole pair falls
// into. Roles and subroles compare byte for byte.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/desktop.hpp"
#include "recorder/capture/element/attributes.hpp"
#include "recorder/capture/element/values.hpp"
#include "recorder/wording/capture/naming/element.hpp"

namespace recorder::capture::element {

using naming::ElementKind;

// The facts the role of an element is chosen by; each is false when its
// read failed or its condition did not hold.
struct RoleFacts {
  std::optional<std::int32_t> control_type;
  bool toggle_switch = false;
  bool dialog = false;
  bool password = false;
  bool editable_value = false;
  bool browser_document = false;
  bool popup_toolbar = false;
  bool parent_is_menu_bar = false;
  bool taskbar_button = false;
  bool expands = false;
  std::optional<std::string> automation_id;
};

// Reads the facts of the element, in a fixed order and each only when its
// control type needs it; the expand reads only when `subrole_asked`. Reads
// follow the handle's form except those that exist only live.
RoleFacts read_role_facts(const ElementHandle& element, bool subrole_asked, const platform::desktop::Desktop& desktop);

// The role and subrole the facts give.
ElementClass role_of(const RoleFacts& facts);

// Both steps at once: what an attribute request of `names` starts with.
ElementClass uia_role_to_ax_role(const ElementHandle& element, AttributeNames names,
                                 const platform::desktop::Desktop& desktop);

ElementKind element_kind_of(std::string_view role, const std::optional<std::string>& subrole);

// The word key of the kind's noun ("steps.theButton").
std::string_view element_kind_word_key(ElementKind kind);

// Document classes of the browser engines, whose documents are web areas
// even when their value can be edited.
inline constexpr std::string_view kChromiumDocumentPrefix = "Chrome_";
inline constexpr std::string_view kMozillaDocumentPrefix = "Mozilla";

}  // namespace recorder::capture::element
