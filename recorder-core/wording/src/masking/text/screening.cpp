// Whether a text would be blurred: the question step names ask of every
// text they take from the screen, and frame masking of every span.

#include <algorithm>

#include "recorder/wording/masking/text/personal.hpp"

namespace recorder::masking {

namespace {

// Left unblurred: the kind has a switch and the user turned it off.
bool kind_unblurred(tables::UnblurredSet unblurred, SpanKind kind) {
  return tables::is_unblurred(unblurred, mark_kind_of(kind));
}

bool inside(const PersonalSpan& inner, const PersonalSpan& outer) {
  return inner.start >= outer.start && inner.end <= outer.end;
}

}  // namespace

bool span_left_unblurred(tables::UnblurredSet unblurred, const PersonalSpan& span, std::span<const PersonalSpan> raw) {
  if (!kind_unblurred(unblurred, span.kind)) return false;
  for (const PersonalSpan& hit : raw) {
    if (kind_unblurred(unblurred, hit.kind)) continue;
    if (hit.end <= span.start || hit.start >= span.end) continue;
    if (inside(hit, span)) continue;
    // A blurred hit reaches past the span: only an unblurred hit that holds
    // it wholly lets the span stay clear.
    const bool covered = std::any_of(raw.begin(), raw.end(), [&](const PersonalSpan& other) {
      return kind_unblurred(unblurred, other.kind) && inside(hit, other);
    });
    if (!covered) return false;
  }
  return true;
}

bool holds_masked_text(tables::UnblurredSet unblurred, std::string_view text) {
  const auto spans = find_personal_spans(text);
  if (std::all_of(spans.begin(), spans.end(), [](const PersonalSpan& s) { return s.kind == SpanKind::locality; })) {
    return false;
  }
  if (unblurred == 0 || tables::switchable_kinds().empty()) return true;
  if (std::any_of(spans.begin(), spans.end(),
                  [&](const PersonalSpan& s) { return !kind_unblurred(unblurred, s.kind); })) {
    return true;
  }
  const auto raw = find_raw_spans(text);
  return std::any_of(spans.begin(), spans.end(),
                     [&](const PersonalSpan& s) { return !span_left_unblurred(unblurred, s, raw); });
}

}  // namespace recorder::masking
