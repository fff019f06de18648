#pragma once

// Whether a control takes typed text: what the secure-field scan lists, and
// what element labels and the step checks treat as a field. Roles are the
// accessibility vocabulary of element inspection; comparisons are exact.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace recorder::masking {

// One ancestor of an element, nearest first in a list.
struct AncestorRole {
  std::string role;
  std::optional<std::string> subrole;
};

// A secure text field (by role or subrole), a text field, a text area or a
// combo box.
bool is_text_entry_role(std::string_view role, std::optional<std::string_view> subrole);

// As `is_text_entry_role`, or static text inside a field: with the
// editable-ancestor flag, or with a text entry among its first four
// ancestors (ancestors further out are not looked at).
bool is_text_entry_element(std::string_view role, std::optional<std::string_view> subrole,
                           std::span<const AncestorRole> ancestors, bool editable_ancestor);

}  // namespace recorder::masking
