#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "masking/frame_marks.hpp"
#include "masking/frame_text.hpp"
#include "recorder/masking/blur.hpp"
#include "recorder/records/text/case.hpp"
#include "recorder/wording/masking/text/chars.hpp"

namespace recorder::masking::frame {

namespace {

double centre_of(const Box& b) { return b.y + b.height / 2; }

bool overlap_across(const Box& a, const Box& b) { return a.x < right_of(b) && b.x < right_of(a); }

bool at_tile_top(const RecognizedLine& line) { return line.tile.y > 0 && line.box.y <= line.tile.y + 4; }
bool at_tile_bottom(const RecognizedLine& line, double frame_height) {
  return line.tile.y + line.tile.height < frame_height && bottom_of(line.box) >= line.tile.y + line.tile.height - 4;
}

double margin_x_of(const Box& b) { return std::max(0.1 * b.height, 1.0); }
double margin_y_of(const Box& b) { return std::max(0.2 * b.height, 2.0); }

bool address_part_kept(const Box& line, std::span<const Box> addresses, std::span<const Box> parts) {
  for (const Box& a : addresses) {
    if (on_one_row(a, line)) return true;
    if (!overlap_across(a, line)) continue;
    const Box& upper = a.y <= line.y ? a : line;
    const Box& lower = a.y <= line.y ? line : a;
    if (lower.y - bottom_of(upper) > 5 * std::max(a.height, line.height)) continue;
    const double low = std::min(centre_of(a), centre_of(line));
    const double high = std::max(centre_of(a), centre_of(line));
    const bool between = std::any_of(parts.begin(), parts.end(), [&](const Box& b) {
      return overlap_across(b, a) && !on_one_row(b, a) && !on_one_row(b, line) && centre_of(b) > low &&
             centre_of(b) < high;
    });
    if (!between) return true;
  }
  return false;
}

// Whether a value follows its name's sign with nothing between: `=` or
// `:`, or the `-` a reader gave for one (`DB_PASSWORD-ghp_…`).
bool glued_to_name(std::string_view text, std::size_t start) {
  if (start == 0 || start > text.size()) return false;
  const char sign = text[start - 1];
  return sign == '=' || sign == ':' || (sign == '-' && start >= 2 && pii::is_ascii_upper(text[start - 2]));
}

// Whether the ink beside an edge of a value may belong to it: false when
// white space parts it from more letters or digits on that side, and left
// of a value that follows its name's `=` or `:` (`DB_PASSWORD=…`), where
// the ink is the name's.
bool may_extend_left(std::string_view text, std::size_t start) {
  if (start == 0 || start > text.size() || !is_boundary(text, start)) return true;
  if (glued_to_name(text, start)) return false;
  const std::size_t before = pii::previous_start(text, start);
  std::size_t sign = before;
  while (sign > 0 && text::detail::is_white_space(pii::char_at(text, sign))) sign = pii::previous_start(text, sign);
  if (const char32_t c = pii::char_at(text, sign); c == '=' || c == ':') return false;
  if (!text::detail::is_white_space(pii::char_at(text, before))) return true;
  for (std::size_t at = 0; at < before;) {
    if (pii::is_alphanumeric(text::detail::next_scalar(text, at))) return false;
  }
  return true;
}

bool may_extend_right(std::string_view text, std::size_t end) {
  if (end >= text.size() || !is_boundary(text, end)) return true;
  std::size_t at = end;
  if (!text::detail::is_white_space(text::detail::next_scalar(text, at))) return true;
  while (at < text.size()) {
    if (pii::is_alphanumeric(text::detail::next_scalar(text, at))) return false;
  }
  return true;
}

// Whether a value follows its name's `=` (or the `-` read for one) with
// nothing between, and holds only letters, digits, underscores and spaces,
// none of which is drawn like the sign.
bool follows_drawn_sign(std::string_view text, std::size_t start, std::string_view value) {
  if (value.empty() || !glued_to_name(text, start) || text[start - 1] == ':') return false;
  return std::all_of(value.begin(), value.end(), [](char c) {
    return pii::is_ascii_letter(c) || pii::is_ascii_digit(c) || c == '_' || c == ' ';
  });
}

// A value's box started at the ink after its name's sign where the reader's
// character columns put the value's start inside the name
// (`DB_PASSWORD=ghp _…` with the key's first letter 100 px left of its ink,
// after a space the reader put into the key). The sign is found in the
// first half of the box; the box is left as it is when none is.
Box from_ink_after_sign(const Box& box, const FramePixels& pixels) {
  const std::optional<double> start =
      ink_after_sign(box, pixels.rgba, pixels.width, pixels.height, box.x, box.x + 0.5 * box.width);
  if (!start || *start <= box.x) return box;
  return Box{*start, box.y, right_of(box) - *start, box.height};
}

}  // namespace

bool append_span_marks(const SpanPassInput& in, std::vector<MarkBox>& marks) {
  const double frame_height = in.pixels.height;
  for (std::size_t li = 0; li < in.lines.size(); ++li) {
    const RecognizedLine& line = in.lines[li];
    const std::string_view t = line.text;
    const std::vector<PersonalSpan>& spans = in.spans[li];
    const bool at_edge = at_tile_top(line) || at_tile_bottom(line, frame_height);
    for (std::size_t k = 0; k < spans.size(); ++k) {
      const PersonalSpan& s = spans[k];
      if (s.kind == SpanKind::locality && !address_part_kept(line.box, in.address_boxes, in.address_part_boxes)) {
        continue;
      }
      if (at_edge) {
        bool copy_inside = false;
        for (std::size_t oi = 0; oi < in.lines.size() && !copy_inside; ++oi) {
          const RecognizedLine& o = in.lines[oi];
          if (o.tile == line.tile || at_tile_top(o) || at_tile_bottom(o, frame_height)) continue;
          if (!on_one_row(o.box, line.box) || !overlap_across(o.box, line.box)) continue;
          copy_inside = std::any_of(in.spans[oi].begin(), in.spans[oi].end(),
                                    [&](const PersonalSpan& p) { return p.kind == s.kind; });
        }
        if (copy_inside) continue;
      }
      const MarkKind kind = mark_kind_of(s.kind);
      if (tables::is_unblurred(in.unblurred, kind)) {
        const std::vector<PersonalSpan> raw = find_raw_spans(t);
        if (span_left_unblurred(in.unblurred, s, raw)) continue;
      }

      Box box = line.box;
      bool own_usable = false;
      if (line.span_boxes.size() == spans.size() && line.span_boxes[k].found) {
        const capture::ocr::SpanBox& sb = line.span_boxes[k];
        Box own{sb.x, sb.y, sb.width, sb.height};
        // The reader's first or last character column may run a little past
        // the line's ink; that part holds nothing and is cut off, where a
        // box further off is no box of this line.
        const double slack = 0.5 * line.box.height;
        own_usable = std::isfinite(own.x) && std::isfinite(own.y) && std::isfinite(own.width) &&
                     std::isfinite(own.height) && own.width > 0 && own.height > 0 &&
                     own.x >= line.box.x - slack && own.y >= line.box.y - 1 &&
                     right_of(own) <= right_of(line.box) + slack && bottom_of(own) <= bottom_of(line.box) + 1;
        if (own_usable) {
          const double left = std::max(own.x, line.box.x - 1);
          const double right = std::min(right_of(own), right_of(line.box) + 1);
          own.x = left;
          own.width = right - left;
        }
        own_usable = own_usable && own.width > 0 &&
                     mark_box_of_text(kind, own, margin_x_of(own), margin_y_of(own), in.pixels.width,
                                      in.pixels.height)
                         .has_value();
        if (own_usable) box = own;
      }
      std::string_view value;
      if (s.start <= s.end && s.end <= t.size() && is_boundary(t, s.start) && is_boundary(t, s.end)) {
        value = t.substr(s.start, s.end - s.start);
      }
      if (follows_drawn_sign(t, s.start, value)) box = from_ink_after_sign(box, in.pixels);
      std::optional<SamplePiece> piece;
      const bool sampled = kind == MarkKind::email || kind == MarkKind::phone || kind == MarkKind::card ||
                           kind == MarkKind::iban || kind == MarkKind::address;
      if (sampled && std::find(in.sample_kinds.begin(), in.sample_kinds.end(), kind) != in.sample_kinds.end()) {
        piece = SamplePiece{};
        piece->text = std::string(value);
        if (own_usable) {
          piece->has_box = true;
          piece->box = box;
        } else if (trim(t) == trim(value)) {
          piece->has_box = true;
          piece->box = line.box;
        }
      }

      const Box& tile = line.tile;
      const bool near_left = box.x <= tile.x + 4;
      const bool near_right = right_of(box) >= tile.x + tile.width - 4;
      if (near_left || near_right) {
        double left = box.x;
        double right = right_of(box);
        for (const RecognizedLine& o : in.lines) {
          if (o.tile == tile || !on_one_row(o.box, box)) continue;
          if (near_left && o.box.x < box.x && box.x < right_of(o.box)) {
            left = std::min(left, word_span_at(o, box.x).first);
          }
          if (near_right && o.box.x < right_of(box) && right_of(box) < right_of(o.box)) {
            right = std::max(right, word_span_at(o, right_of(box)).second);
          }
        }
        box.x = left;
        box.width = right - left;
      }

      if (kind == MarkKind::secret) {
        const bool extend_left = may_extend_left(t, s.start);
        const bool extend_right = may_extend_right(t, s.end);
        double left = box.x;
        double right = right_of(box);
        const double reach = 1.5 * box.height;
        for (bool grew = true; grew;) {
          grew = false;
          for (const RecognizedLine& o : in.lines) {
            if (o.box == line.box) continue;
            const Box row{left, box.y, right - left, box.height};
            if (!on_one_row(o.box, row) || !looks_like_token(o.text)) continue;
            const double o_right = right_of(o.box);
            const bool after = o.box.x - right <= reach && o.box.x >= right - 4 && o_right > right;
            const bool before = o.box.x < left && o_right <= left + 4 && left - o_right <= reach;
            if (!after && !before) continue;
            const double new_left = std::min(left, o.box.x);
            const double new_right = std::max(right, o_right);
            if (new_left == left && new_right == right) continue;
            left = new_left;
            right = new_right;
            grew = true;
            break;
          }
        }
        box = fit_mark_to_ink(Box{left, box.y, right - left, box.height}, in.pixels.rgba, in.pixels.width,
                              in.pixels.height, extend_left, extend_right);
      }

      // A value's box comes from the reader's coarse character columns and
      // can stop inside its first or last letter; the mark covers the
      // whole letter.
      const bool glued_left = glued_to_name(t, s.start);
      box = cover_cut_strokes(box, in.pixels.rgba, in.pixels.width, in.pixels.height, glued_left);
      if (!glued_left && value.starts_with("11")) {
        box = cover_leading_one(box, in.pixels.rgba, in.pixels.width, in.pixels.height);
      }
      // A value that ends its line may end in a letter a few blank columns
      // part from the rest (the "1" of "…61" in a small serif face), which
      // its box and the line's leave out; nothing of the line follows it.
      if (s.end >= trim_end(t).size()) {
        box = cover_parted_letters(box, in.pixels.rgba, in.pixels.width, in.pixels.height,
                                   std::max(1.0, 0.3 * box.height));
      }
      // The letters at either end, to the last column their smoothing
      // touches: a value left readable by a column is not masked.
      box = cover_faint_ends(box, in.pixels.rgba, in.pixels.width, in.pixels.height, !glued_left, true);
      std::optional<MarkBox> mark =
          mark_box_of_text(kind, box, margin_x_of(box), margin_y_of(box), in.pixels.width, in.pixels.height);
      if (!mark) return false;
      if (piece) mark->pieces.push_back(std::move(*piece));
      marks.push_back(std::move(*mark));
    }
  }
  return true;
}

namespace {

// The line below `l` that a value of `l` may wrap onto: starting within a
// line height of `l`'s left edge, within two line heights under it, the
// nearest.
const RecognizedLine* wrapped_onto(std::span<const RecognizedLine> lines, const RecognizedLine& l) {
  const RecognizedLine* below = nullptr;
  for (const RecognizedLine& o : lines) {
    const double larger = std::max(l.box.height, o.box.height);
    if (!(o.box.y > l.box.y) || on_one_row(o.box, l.box)) continue;
    if (std::abs(o.box.x - l.box.x) > larger || o.box.y - bottom_of(l.box) > 2 * larger) continue;
    if (!below || o.box.y < below->box.y) below = &o;
  }
  return below;
}

constexpr std::string_view kLabelWords[] = {"key",    "secret", "token", "password", "passwd",
                                            "pepper", "pwd",    "bearer", "basic"};

bool is_trailing(char32_t c) { return c == '+' || c == '-' || c == '.' || c == '/' || c == '=' || c == '_'; }

bool ends_in_token(std::string_view upper, std::span<const PersonalSpan> spans) {
  for (const PersonalSpan& s : spans) {
    if (s.kind != SpanKind::secret || s.end > upper.size() || !is_boundary(upper, s.end)) continue;
    bool rest_trailing = true;
    for (std::size_t at = s.end; at < upper.size() && rest_trailing;) {
      rest_trailing = is_trailing(text::detail::next_scalar(upper, at));
    }
    if (rest_trailing) return true;
  }
  std::size_t start = upper.size();
  while (start > 0) {
    const std::size_t before = pii::previous_start(upper, start);
    if (text::detail::is_white_space(pii::char_at(upper, before))) break;
    start = before;
  }
  return !upper.empty() && looks_like_token(upper.substr(start));
}

bool holds_label(std::string_view upper) {
  const std::string lower = text::full_lower_case(upper);
  return std::any_of(std::begin(kLabelWords), std::end(kLabelWords),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

bool has_digit_or_later_capital(std::string_view fragment) {
  bool first = true;
  for (std::size_t at = 0; at < fragment.size();) {
    const char32_t c = text::detail::next_scalar(fragment, at);
    if (c >= '0' && c <= '9') return true;
    if (!first && c >= 'A' && c <= 'Z') return true;
    first = false;
  }
  return false;
}

bool blank(std::string_view text) { return trim(text).empty(); }

}  // namespace

bool append_joined_secrets(std::span<const RecognizedLine> lines, std::span<const std::vector<PersonalSpan>> spans,
                           FramePixels pixels, std::vector<MarkBox>& marks) {
  std::vector<Box> joined;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const RecognizedLine& l = lines[li];
    const RecognizedLine* below = wrapped_onto(lines, l);
    if (!below) continue;
    const std::string_view upper = trim_end(l.text);
    const bool token = ends_in_token(upper, spans[li]);
    const bool label = holds_label(upper);
    if (!token && !label) continue;
    const std::string_view lower = trim_start(below->text);
    // A line that names its own value, holds an item of another kind, or
    // holds only a word of a few characters ("v6.10", "OK") is an entry of
    // its own, not the rest of a token.
    if (names_its_value(lower) || scalar_count(trim(lower)) < 8) continue;
    const std::vector<PersonalSpan> lower_spans = find_personal_spans(lower);
    const bool other_item = std::any_of(lower_spans.begin(), lower_spans.end(),
                                        [](const PersonalSpan& p) { return p.kind != SpanKind::secret; });
    if (other_item) continue;
    for (const std::string_view joiner : {std::string_view{}, std::string_view{" "}}) {
      if (joiner.empty() ? !token : !label) continue;
      std::string j(upper);
      j += joiner;
      j += lower;
      const std::size_t b = upper.size() + joiner.size();
      for (const PersonalSpan& s : find_personal_spans(j)) {
        if (s.kind != SpanKind::secret || s.end <= b) continue;
        if (joiner.empty() && !(s.start < b)) continue;
        const std::size_t f_start = s.start > b ? s.start - b : 0;
        const std::size_t f_end = s.end - b;
        if (f_end > lower.size() || !is_boundary(lower, f_start) || !is_boundary(lower, f_end)) continue;
        const std::string_view fragment = lower.substr(f_start, f_end - f_start);
        if (!looks_like_token(fragment) || !has_digit_or_later_capital(fragment)) continue;
        const bool covered = std::any_of(lower_spans.begin(), lower_spans.end(), [&](const PersonalSpan& p) {
          return p.kind == SpanKind::secret && p.start <= f_start && p.end >= f_end;
        });
        if (covered) continue;
        const std::string_view prefix = lower.substr(0, f_start);
        const std::string_view suffix = lower.substr(f_end);
        if (blank(prefix) && blank(suffix)) {
          // Both joins may find the same fragment; it is marked once.
          if (std::find(joined.begin(), joined.end(), below->box) == joined.end()) joined.push_back(below->box);
          continue;
        }
        const std::size_t n = std::max<std::size_t>(scalar_count(lower), 1);
        const double w = below->box.width / static_cast<double>(n);
        const double x0 = below->box.x + static_cast<double>(scalar_count(prefix)) * w;
        const double x1 = right_of(below->box) - static_cast<double>(scalar_count(suffix)) * w;
        const Box box{x0, below->box.y, std::max(x1 - x0, w), below->box.height};
        joined.push_back(fit_mark_to_ink(box, pixels.rgba, pixels.width, pixels.height,
                                         may_extend_left(lower, f_start), may_extend_right(lower, f_end)));
      }
    }
  }
  for (const Box& box : joined) {
    std::optional<MarkBox> mark =
        mark_box_of_text(MarkKind::secret, box, margin_x_of(box), margin_y_of(box), pixels.width, pixels.height);
    if (!mark) return false;
    marks.push_back(std::move(*mark));
  }
  return true;
}

namespace {

// The box of the characters [from, to) of a line's text, each character
// given the same width, fitted to the ink.
Box part_box(const RecognizedLine& line, std::string_view text, std::size_t from, std::size_t to, FramePixels pixels) {
  const std::size_t n = std::max<std::size_t>(scalar_count(text), 1);
  const double w = line.box.width / static_cast<double>(n);
  double x0 = line.box.x + static_cast<double>(scalar_count(text.substr(0, from))) * w;
  double x1 = right_of(line.box) - static_cast<double>(scalar_count(text.substr(to))) * w;
  // Characters are not all of a width: a part after a space may begin up to
  // a character before where the count puts it, and the space is blank.
  if (from > 0 && text[from - 1] == ' ') x0 -= 0.75 * w;
  if (to < text.size() && text[to] == ' ') x1 += 0.75 * w;
  const Box box{x0, line.box.y, std::max(x1 - x0, w), line.box.height};
  return fit_mark_to_ink(box, pixels.rgba, pixels.width, pixels.height, may_extend_left(text, from),
                         may_extend_right(text, to));
}

bool covered_by(std::span<const PersonalSpan> spans, std::size_t from, std::size_t to) {
  return std::any_of(spans.begin(), spans.end(), [&](const PersonalSpan& p) { return p.start <= from && p.end >= to; });
}

}  // namespace

bool append_wrapped_values(std::span<const RecognizedLine> lines, std::span<const std::vector<PersonalSpan>> spans,
                           FramePixels pixels, std::vector<MarkBox>& marks) {
  std::vector<std::pair<MarkKind, Box>> parts;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const RecognizedLine* below = wrapped_onto(lines, lines[li]);
    if (!below) continue;
    const std::string_view upper = trim_end(lines[li].text);
    const std::string_view lower = trim_start(below->text);
    if (upper.empty() || scalar_count(trim(lower)) < 4 || names_its_value(lower)) continue;
    const std::vector<PersonalSpan> lower_spans = find_personal_spans(lower);
    // An address wraps where a word ends ("tom_baker@" over "company.org"),
    // a token anywhere; an account number between its groups.
    for (const std::string_view joiner : {std::string_view{}, std::string_view{" "}}) {
      std::string j(upper);
      j += joiner;
      j += lower;
      const std::size_t b = upper.size() + joiner.size();
      for (const PersonalSpan& s : find_personal_spans(j)) {
        if (!(s.start < upper.size() && s.end > b)) continue;
        const bool kind_wraps = joiner.empty() ? s.kind == SpanKind::email || s.kind == SpanKind::secret
                                               : s.kind == SpanKind::iban || s.kind == SpanKind::card;
        if (!kind_wraps) continue;
        const std::size_t l_end = s.end - b;
        if (l_end > lower.size() || !is_boundary(lower, l_end)) continue;
        const std::string_view tail = lower.substr(0, l_end);
        // A secret's tail is a token's end, as the joined pass asks; an
        // e-mail address's at least a domain's part.
        if (s.kind == SpanKind::secret && !looks_like_token(tail)) continue;
        if (scalar_count(tail) < 2) continue;
        // A value whole on either line is that line's own ("jane@example.com"
        // over "Save changes" makes no address of "comSave").
        const auto same_kind_reaching = [&](std::span<const PersonalSpan> own, std::size_t from, std::size_t to) {
          return std::any_of(own.begin(), own.end(),
                             [&](const PersonalSpan& p) { return p.kind == s.kind && p.start <= from && p.end >= to; });
        };
        if (s.kind != SpanKind::secret &&
            (same_kind_reaching(spans[li], upper.size(), upper.size()) || same_kind_reaching(lower_spans, 0, 0))) {
          continue;
        }
        const MarkKind kind = mark_kind_of(s.kind);
        if (!covered_by(spans[li], s.start, upper.size())) {
          parts.emplace_back(kind, part_box(lines[li], upper, s.start, upper.size(), pixels));
        }
        // The secrets pass marks a secret's lower part.
        if (s.kind != SpanKind::secret && !covered_by(lower_spans, 0, l_end)) {
          parts.emplace_back(kind, part_box(*below, lower, 0, l_end, pixels));
        }
      }
    }
  }
  for (const auto& [kind, box] : parts) {
    std::optional<MarkBox> mark = mark_box_of_text(kind, box, margin_x_of(box), margin_y_of(box), pixels.width, pixels.height);
    if (!mark) return false;
    marks.push_back(std::move(*mark));
  }
  return true;
}

namespace {

// ------------------------------------------------- lines cut by an edge

using Colour = std::array<int, 3>;

Colour colour_at(const FramePixels& p, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * p.width + x) * 4;
  return {p.rgba[at], p.rgba[at + 1], p.rgba[at + 2]};
}

int distance(const Colour& a, const Colour& b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// The line's ground: the commonest colour of the rows just above and below
// its box, over its width.
Colour ground_of(const FramePixels& p, std::uint32_t left, std::uint32_t right, std::uint32_t top,
                 std::uint32_t bottom) {
  std::vector<std::pair<Colour, int>> seen;
  const std::uint32_t step = std::max<std::uint32_t>(1, (right - left) / 48);
  for (std::uint32_t y : {top, bottom}) {
    for (std::uint32_t x = left; x < right; x += step) {
      const Colour c = colour_at(p, x, y);
      auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return distance(s.first, c) <= 12; });
      if (it == seen.end()) {
        seen.push_back({c, 1});
      } else {
        ++it->second;
      }
    }
  }
  return std::max_element(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
      ->first;
}

}  // namespace

bool cut_at_right(const Box& line, FramePixels p) {
  if (!std::isfinite(line.x) || !std::isfinite(line.y) || !(line.width > 0) || !(line.height > 0)) return false;
  if (p.width == 0 || p.height == 0 || p.rgba.size() < std::size_t{p.width} * p.height * 4) return false;
  const double right = line.x + line.width;
  if (right >= static_cast<double>(p.width) - 3) return true;
  const double h = line.height;
  const auto clamp_x = [&](double x) { return static_cast<std::uint32_t>(std::clamp(x, 0.0, p.width - 1.0)); };
  const auto clamp_y = [&](double y) { return static_cast<std::uint32_t>(std::clamp(y, 0.0, p.height - 1.0)); };
  const std::uint32_t left = clamp_x(line.x);
  // From inside the box's end: the detector's box may take in the edge
  // itself; a letter's columns never span the band above and below it.
  const std::uint32_t from = clamp_x(std::floor(std::max(line.x + 1, right - 1.5 * h)));
  const std::uint32_t to = clamp_x(right + std::max(4.0, 1.2 * h));
  const std::uint32_t top = clamp_y(line.y - 0.4 * h);
  const std::uint32_t bottom = clamp_y(line.y + 1.4 * h);
  if (from <= left || bottom <= top) return false;
  const Colour ground = ground_of(p, left, std::max(from, left + 1), clamp_y(line.y - 1), clamp_y(line.y + h + 1));
  for (std::uint32_t x = from; x <= to; ++x) {
    std::uint32_t unlike = 0;
    for (std::uint32_t y = top; y <= bottom; ++y) unlike += distance(colour_at(p, x, y), ground) > 36 ? 1 : 0;
    // Nearly all of the column, from above the line to below it.
    if (unlike * 10 >= (bottom - top + 1) * 9) return true;
  }
  return false;
}

}  // namespace recorder::masking::frame
