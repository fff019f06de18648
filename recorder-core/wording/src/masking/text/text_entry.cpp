#include "recorder/wording/masking/text/text_entry.hpp"

#include <algorithm>

namespace recorder::masking {

namespace {

constexpr std::string_view kSecure = "AXSecureTextField";

// Ancestors beyond the fourth belong to the surroundings, not the field.
constexpr std::size_t kAncestorsLookedAt = 4;

}  // namespace

bool is_text_entry_role(std::string_view role, std::optional<std::string_view> subrole) {
  return role == kSecure || subrole == kSecure || role == "AXTextArea" || role == "AXComboBox" || role == "AXTextField";
}

bool is_text_entry_element(std::string_view role, std::optional<std::string_view> subrole,
                           std::span<const AncestorRole> ancestors, bool editable_ancestor) {
  if (is_text_entry_role(role, subrole)) return true;
  if (role != "AXStaticText") return false;
  if (editable_ancestor) return true;
  const auto near = ancestors.first(std::min(ancestors.size(), kAncestorsLookedAt));
  return std::any_of(near.begin(), near.end(), [](const AncestorRole& a) {
    return is_text_entry_role(a.role, a.subrole ? std::optional<std::string_view>(*a.subrole) : std::nullopt);
  });
}

}  // namespace recorder::masking
