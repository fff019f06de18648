#pragma once

// blur-switches.json: the kinds of personal information that have a switch
// in Settings, and the 16-bit set of the kinds the user left unblurred. Bit
// i stands for the i-th switchable kind, so the bits mean something only
// inside the running program; files keep the kinds' names.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/result.hpp"
#include "recorder/records/marks.hpp"

namespace recorder::tables {

using records::MarkKind;
using UnblurredSet = std::uint16_t;

inline constexpr std::string_view kSwitchesStop = "the table of blur switches reads";

struct Switch {
  MarkKind kind = MarkKind::other;
};
struct SwitchTable {
  std::vector<Switch> switches;
};

json::Result<SwitchTable> read_switch_table(std::string_view text);

// The table's kinds in order, without repeats and without the kinds that
// never have a switch, at most 16.
std::vector<MarkKind> switchable_kinds_of(const SwitchTable& table);
// The list of a text, or the stop with the table's message.
std::vector<MarkKind> built_switchable_kinds(std::string_view text);

// The embedded table's list, made on first use.
std::span<const MarkKind> switchable_kinds();

// The set operations; each also takes the list so tests can give their own.
UnblurredSet set_kind_blurred_in(UnblurredSet set, MarkKind kind, bool blurred,
                                 std::span<const MarkKind> kinds = switchable_kinds());
UnblurredSet unblurred_set_of_names(std::span<const std::string> names,
                                    std::span<const MarkKind> kinds = switchable_kinds());
UnblurredSet unblurred_set_of_kinds(std::span<const MarkKind> given,
                                    std::span<const MarkKind> kinds = switchable_kinds());
std::vector<MarkKind> unblurred_kinds_of_set(UnblurredSet set, std::span<const MarkKind> kinds = switchable_kinds());
bool is_unblurred(UnblurredSet set, MarkKind kind, std::span<const MarkKind> kinds = switchable_kinds());

}  // namespace recorder::tables
