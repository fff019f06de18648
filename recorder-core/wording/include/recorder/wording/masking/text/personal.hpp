#pragma once

// Personal information in any text: a recognised line of a frame, a
// control's name, a window title. Frame masking, step naming and the step
// checks find it only through these functions.
//
// Offsets are bytes of the text the caller gave, half-open, on character
// boundaries; look-alike Greek and Cyrillic letters are read as the Latin
// letters they resemble and the spans mapped back. None of these fails,
// and any thread may call them at once. A text that cannot be read to the
// end (not UTF-8, or a search that ran into its bound) counts as one
// secret over the whole text, so it is blurred rather than let through.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recorder/records/marks.hpp"
#include "recorder/records/tables/blur_switches.hpp"

namespace recorder::masking {

// What a span holds. `locality` is a town or ZIP code in a text without a
// street: blurred like an address, but on its own it does not make a text
// count as masked.
enum class SpanKind : std::uint8_t { email, phone, card, iban, secret, address, locality };

struct PersonalSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  SpanKind kind = SpanKind::secret;
  friend bool operator==(const PersonalSpan&, const PersonalSpan&) = default;
};

struct SpanRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const SpanRange&, const SpanRange&) = default;
};

// The mark kind a span is blurred as: a locality as an address.
records::MarkKind mark_kind_of(SpanKind kind);

// The spans that survive the merge (no two overlap), sorted by start, with
// street addresses that only white space and commas part joined into one.
std::vector<PersonalSpan> find_personal_spans(std::string_view text);
// Every hit of every detector, overlaps included, in the order found.
std::vector<PersonalSpan> find_raw_spans(std::string_view text);
// The ranges of `find_personal_spans`, in its order.
std::vector<SpanRange> personal_span_ranges(std::string_view text);

// Whether the first text (when given) or any of the texts, in that order,
// holds a merged span of the kind; stops at the first that does.
bool texts_hold_kind(std::optional<std::string_view> first, std::span<const std::string> texts, SpanKind kind);

// Whether any part of the text would be blurred in a frame, with the kinds
// of `unblurred` left unblurred. Localities alone never count.
bool holds_masked_text(tables::UnblurredSet unblurred, std::string_view text);

// Whether a merged span of a text is left unblurred, given every raw hit of
// the same text: its kind must be unblurred, and no blurred hit may reach
// past its edges unless an unblurred hit covers that one wholly.
bool span_left_unblurred(tables::UnblurredSet unblurred, const PersonalSpan& span, std::span<const PersonalSpan> raw);

}  // namespace recorder::masking
