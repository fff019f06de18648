#include <algorithm>
#include <compare>

#include "masking/frame_marks.hpp"
#include "masking/frame_text.hpp"
#include "recorder/wording/masking/text/chars.hpp"
#include "recorder/wording/masking/text/personal.hpp"
#include "recorder/wording/masking/text/text_shapes.hpp"

namespace recorder::masking::frame {

bool names_its_value(std::string_view text) {
  const std::string_view t = pii::trim_start(text);
  std::size_t characters = 0;
  bool letter = false;
  for (std::size_t at = 0; at < t.size();) {
    std::size_t after = at;
    const char32_t c = pii::char_at(t, at, &after);
    if (c == U':' || c == U'=') {
      const std::string_view rest = pii::trim_end(t.substr(after));
      const bool more = rest.find_first_not_of("= ") != std::string_view::npos;
      return characters >= 3 && letter && more;
    }
    if (!pii::is_alphanumeric(c) && c != U'_' && c != U'-' && c != U'.' && c != U' ') return false;
    letter = letter || pii::is_letter(c);
    ++characters;
    at = after;
  }
  return false;
}

namespace {

// Whether a line holds an item other than a secret: a card, phone, IBAN,
// address or e-mail address, masked as such, which no key material holds.
bool holds_other_item(std::string_view text) {
  const std::vector<PersonalSpan> spans = find_personal_spans(text);
  return std::any_of(spans.begin(), spans.end(), [](const PersonalSpan& s) { return s.kind != SpanKind::secret; });
}

// Lines whose boxes overlap the anchor's across, strictly; the anchor too.
std::vector<const RecognizedLine*> column_of(std::span<const RecognizedLine> lines, const RecognizedLine& anchor) {
  std::vector<const RecognizedLine*> column;
  for (const RecognizedLine& l : lines) {
    if (l.box.x < right_of(anchor.box) && anchor.box.x < right_of(l.box)) column.push_back(&l);
  }
  return column;
}

// The width a block anchored on a line runs to: at least 64 of its average
// characters, since wrapped key material fills whole lines.
double block_width(const RecognizedLine& line) {
  const std::size_t n = scalar_count(line.text);
  if (n == 0) return line.box.width;
  return std::max(line.box.width, 64 * line.box.width / static_cast<double>(n));
}

bool inside(const Box& line, const KeyBlock& box) {
  return line.y >= box.y && bottom_of(line) <= box.y + box.height && line.x < box.x + box.width &&
         right_of(line) > box.x;
}

bool inside_any(const Box& line, std::span<const KeyBlock> boxes) {
  return std::any_of(boxes.begin(), boxes.end(), [&](const KeyBlock& b) { return inside(line, b); });
}

bool y_before(const RecognizedLine* a, const RecognizedLine* b) { return std::strong_order(a->box.y, b->box.y) < 0; }

KeyBlock block_of_edges(double left, double top, double right, double bottom, double line_height) {
  return KeyBlock{left, top, right - left, bottom - top, line_height};
}

void header_pass(std::span<const RecognizedLine> lines, double frame_height, std::vector<KeyBlock>& blocks) {
  for (const RecognizedLine& h : lines) {
    if (!holds_key_header(h.text)) continue;
    const auto column = column_of(lines, h);
    const RecognizedLine* footer = nullptr;
    for (const RecognizedLine* l : column) {
      if (l->box.y > h.box.y && holds_key_footer(l->text) && (!footer || l->box.y < footer->box.y)) footer = l;
    }
    double bottom = frame_height;
    bool at_prose = false;
    if (footer) {
      bottom = bottom_of(footer->box);
    } else {
      const RecognizedLine* prose = nullptr;
      for (const RecognizedLine* l : column) {
        if (l->box.y > h.box.y && !on_one_row(l->box, h.box) && !looks_like_code(l->text) &&
            (!prose || l->box.y < prose->box.y)) {
          prose = l;
        }
      }
      if (prose) {
        bottom = prose->box.y;
        at_prose = true;
      }
    }
    double left = h.box.x;
    double right = h.box.x + block_width(h);
    bool all_on_header_row = true;
    for (const RecognizedLine* l : column) {
      if (!(h.box.y < l->box.y && l->box.y < bottom)) continue;
      left = std::min(left, l->box.x);
      right = std::max(right, right_of(l->box));
      all_on_header_row = all_on_header_row && on_one_row(l->box, h.box);
    }
    if (at_prose && all_on_header_row) {
      blocks.push_back(KeyBlock{h.box.x, h.box.y, h.box.width, h.box.height, h.box.height});
    } else {
      blocks.push_back(block_of_edges(left, h.box.y, right, bottom, h.box.height));
    }
  }
}

void footer_pass(std::span<const RecognizedLine> lines, std::vector<KeyBlock>& blocks) {
  for (const RecognizedLine& f : lines) {
    if (!holds_key_footer(f.text) || inside_any(f.box, blocks)) continue;
    std::vector<const RecognizedLine*> above;
    for (const RecognizedLine* l : column_of(lines, f)) {
      if (l->box.y < f.box.y && !on_one_row(l->box, f.box)) above.push_back(l);
    }
    std::stable_sort(above.begin(), above.end(), [](auto* a, auto* b) { return y_before(b, a); });
    double left = f.box.x;
    double top = f.box.y;
    double right = f.box.x + block_width(f);
    bool taken = false;
    for (const RecognizedLine* l : above) {
      if (!looks_like_code(l->text)) break;
      taken = true;
      left = std::min(left, l->box.x);
      top = std::min(top, l->box.y);
      right = std::max(right, right_of(l->box));
    }
    if (taken) blocks.push_back(block_of_edges(left, top, right, bottom_of(f.box), f.box.height));
  }
}

// How far a run of code-like lines reaches from `from` in one direction,
// stepping over lines on the current line's row.
std::size_t grow(const std::vector<const RecognizedLine*>& order, std::size_t from, bool upwards) {
  std::size_t current = from;
  for (std::size_t i = from;;) {
    if (upwards ? i == 0 : i + 1 >= order.size()) return current;
    i = upwards ? i - 1 : i + 1;
    const Box& c = order[current]->box;
    const Box& p = order[i]->box;
    if (on_one_row(p, c)) continue;
    const Box& upper = upwards ? p : c;
    const Box& lower = upwards ? c : p;
    const double gap = lower.y - bottom_of(upper);
    // A line that names its own value is an entry of its own, not more of
    // the token, and so is a word of a few characters ("v2.3", "OK") and a
    // line that holds an item of another kind ("Llameal660890821", a
    // phone whose label the reader ran into it).
    if (gap <= 2 * std::max(p.height, c.height) && looks_like_code(order[i]->text) &&
        !names_its_value(order[i]->text) && scalar_count(trim(order[i]->text)) >= 8 &&
        !holds_other_item(order[i]->text)) {
      current = i;
      continue;
    }
    return current;
  }
}

// Whether a line names its value and that value is a whole key of a fixed
// length ("DB_PASSWORD=ghp_…"), so that no line near it holds more of it.
bool names_a_whole_key(std::string_view text) {
  if (!names_its_value(text)) return false;
  const std::size_t sign = text.find_first_of(":=");
  return sign != std::string_view::npos && is_whole_fixed_key(text.substr(sign + 1));
}

void secret_pass(std::span<const RecognizedLine> lines, std::vector<KeyBlock>& blocks) {
  for (const RecognizedLine& s : lines) {
    if (!is_secret_code_token(s.text) || inside_any(s.box, blocks) || names_a_whole_key(s.text)) continue;
    auto order = column_of(lines, s);
    std::stable_sort(order.begin(), order.end(), y_before);
    const auto at = static_cast<std::size_t>(std::find(order.begin(), order.end(), &s) - order.begin());
    const std::size_t first = grow(order, at, true);
    const std::size_t last = grow(order, at, false);
    if (first == at && last == at) continue;
    double left = s.box.x;
    double top = s.box.y;
    double right = s.box.x + block_width(s);
    double bottom = bottom_of(s.box);
    for (std::size_t i = first; i <= last; ++i) {
      const Box& b = order[i]->box;
      left = std::min(left, b.x);
      top = std::min(top, b.y);
      right = std::max(right, right_of(b));
      bottom = std::max(bottom, bottom_of(b));
    }
    blocks.push_back(block_of_edges(left, top, right, bottom, s.box.height));
  }
}

}  // namespace

std::vector<KeyBlock> find_key_blocks(std::span<const RecognizedLine> lines, std::uint32_t frame_height) {
  std::vector<KeyBlock> blocks;
  header_pass(lines, frame_height, blocks);
  footer_pass(lines, blocks);
  secret_pass(lines, blocks);
  return blocks;
}

}  // namespace recorder::masking::frame
