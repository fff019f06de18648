#include "recorder/records/tables/blur_switches.hpp"

#include <algorithm>
#include <optional>

#include "contracts/embedded.hpp"
#include "contracts/texts.hpp"
#include "json/read.hpp"

namespace recorder::tables {

namespace {

using json::field;

constexpr std::size_t kSetBits = 16;

constexpr json::Field<Switch> kSwitchFields[] = {
    field<&Switch::kind, records::read_mark_kind>("kind"),
};
constexpr json::Record<Switch> kSwitch{"Switch", kSwitchFields};
json::Result<Switch> read_switch(json::Input& in) { return json::read_struct(in, kSwitch); }

constexpr json::Field<SwitchTable> kTableFields[] = {
    field<&SwitchTable::switches, json::read_list<read_switch>>("switches"),
};
constexpr json::Record<SwitchTable> kTable{"SwitchTable", kTableFields};
json::Result<SwitchTable> read_table(json::Input& in) { return json::read_struct(in, kTable); }

bool never_switched(MarkKind kind) {
  return kind == MarkKind::secret || kind == MarkKind::password || kind == MarkKind::byHand ||
         kind == MarkKind::settled || kind == MarkKind::other;
}

std::optional<std::size_t> position_of(MarkKind kind, std::span<const MarkKind> kinds) {
  auto it = std::find(kinds.begin(), kinds.end(), kind);
  if (it == kinds.end()) return std::nullopt;
  return static_cast<std::size_t>(it - kinds.begin());
}

// A name outside the list reads as `other`, as in every stored mark.
MarkKind mark_kind_named(std::string_view name) {
  for (auto k = static_cast<int>(MarkKind::email); k < static_cast<int>(MarkKind::other); ++k) {
    if (records::name_of(static_cast<MarkKind>(k)) == name) return static_cast<MarkKind>(k);
  }
  return MarkKind::other;
}

UnblurredSet bit(std::size_t position) { return static_cast<UnblurredSet>(1u << position); }

}  // namespace

json::Result<SwitchTable> read_switch_table(std::string_view text) { return json::read_text(text, read_table); }

std::vector<MarkKind> switchable_kinds_of(const SwitchTable& table) {
  std::vector<MarkKind> kinds;
  for (const Switch& row : table.switches) {
    if (never_switched(row.kind) || position_of(row.kind, kinds)) continue;
    kinds.push_back(row.kind);
    if (kinds.size() == kSetBits) break;
  }
  return kinds;
}

std::vector<MarkKind> built_switchable_kinds(std::string_view text) {
  return switchable_kinds_of(::contracts::built_or_stop(read_switch_table(text), kSwitchesStop));
}

std::span<const MarkKind> switchable_kinds() {
  static const std::vector<MarkKind> kinds = built_switchable_kinds(::contracts::blur_switches_text());
  return kinds;
}

UnblurredSet set_kind_blurred_in(UnblurredSet set, MarkKind kind, bool blurred, std::span<const MarkKind> kinds) {
  auto position = position_of(kind, kinds);
  if (!position) return set;
  return blurred ? static_cast<UnblurredSet>(set & ~bit(*position)) : static_cast<UnblurredSet>(set | bit(*position));
}

UnblurredSet unblurred_set_of_kinds(std::span<const MarkKind> given, std::span<const MarkKind> kinds) {
  UnblurredSet set = 0;
  for (MarkKind kind : given) set = set_kind_blurred_in(set, kind, false, kinds);
  return set;
}

UnblurredSet unblurred_set_of_names(std::span<const std::string> names, std::span<const MarkKind> kinds) {
  std::vector<MarkKind> given;
  for (const std::string& name : names) {
    given.push_back(mark_kind_named(name));
  }
  return unblurred_set_of_kinds(given, kinds);
}

std::vector<MarkKind> unblurred_kinds_of_set(UnblurredSet set, std::span<const MarkKind> kinds) {
  std::vector<MarkKind> out;
  for (std::size_t i = 0; i < kinds.size() && i < kSetBits; ++i) {
    if (set & bit(i)) out.push_back(kinds[i]);
  }
  return out;
}

bool is_unblurred(UnblurredSet set, MarkKind kind, std::span<const MarkKind> kinds) {
  auto position = position_of(kind, kinds);
  return position && (set & bit(*position)) != 0;
}

}  // namespace recorder::tables
