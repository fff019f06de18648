#include <algorithm>
#include <cmath>
#include <cstdint>

#include "masking/frame_marks.hpp"
#include "masking/frame_text.hpp"

namespace recorder::masking::frame {

std::optional<MarkBox> mark_box_of_text(MarkKind kind, Box box, double margin_x, double margin_y,
                                        std::uint32_t frame_width, std::uint32_t frame_height) {
  if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) || !std::isfinite(box.height)) {
    return std::nullopt;
  }
  if (!(box.width > 0) || !(box.height > 0)) return std::nullopt;
  const double w = frame_width;
  const double h = frame_height;
  auto clamp = [](double v, double high) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, high); };
  const double left = clamp(std::floor(box.x - margin_x), w);
  const double top = clamp(std::floor(box.y - margin_y), h);
  const double right = clamp(std::ceil(box.x + box.width + margin_x), w);
  const double bottom = clamp(std::ceil(box.y + box.height + margin_y), h);
  if (right <= left || bottom <= top) return std::nullopt;
  MarkBox mark;
  mark.kind = kind;
  mark.left = static_cast<std::uint32_t>(left);
  mark.top = static_cast<std::uint32_t>(top);
  mark.width = static_cast<std::uint32_t>(right - left);
  mark.height = static_cast<std::uint32_t>(bottom - top);
  const double end = static_cast<double>(mark.top) + mark.height;
  const double text_top = std::clamp(clamp(std::round(box.y), h), static_cast<double>(mark.top), end);
  const double text_bottom = std::clamp(clamp(std::round(box.y + box.height), h), text_top, end);
  mark.line_top = static_cast<std::uint32_t>(text_top);
  mark.line_bottom = static_cast<std::uint32_t>(text_bottom);
  return mark;
}

bool looks_like_token(std::string_view text) {
  const std::string_view t = trim(text);
  std::size_t count = 0;
  bool digit = false;
  bool capital = false;
  for (std::size_t at = 0; at < t.size();) {
    const char32_t c = text::detail::next_scalar(t, at);
    ++count;
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    const bool number = c >= '0' && c <= '9';
    const bool symbol = c == '_' || c == '-' || c == '+' || c == '/' || c == '=' || c == '.' || c == '~' || c == '%';
    if (!(lower || upper || number || symbol)) return false;
    digit = digit || number;
    capital = capital || upper;
  }
  if (count < 4) return false;
  if (digit) return true;
  return count >= 8 && capital;
}

std::pair<double, double> word_span_at(const RecognizedLine& line, double x) {
  const std::vector<char32_t> chars = scalars_of(line.text);
  const std::size_t n = chars.size();
  if (!(line.box.width > 0) || n == 0) return {line.box.x, line.box.x + line.box.width};
  const double w = line.box.width / static_cast<double>(n);
  const double position = std::floor((x - line.box.x) / w);
  std::size_t k = 0;
  if (position > 0) k = position >= static_cast<double>(n - 1) ? n - 1 : static_cast<std::size_t>(position);
  std::size_t start = k;
  while (start > 0 && !text::detail::is_white_space(chars[start - 1])) --start;
  std::size_t end = k;
  while (end < n && !text::detail::is_white_space(chars[end])) ++end;
  return {line.box.x + static_cast<double>(start) * w, line.box.x + static_cast<double>(std::max(end, start)) * w};
}

namespace {

struct Edges {
  std::int64_t left, top, right, bottom, area;
};

Edges edges_of(const MarkBox& m) {
  const std::int64_t left = m.left;
  const std::int64_t top = m.top;
  return {left, top, left + m.width, top + m.height, std::int64_t{m.width} * std::int64_t{m.height}};
}

bool overlap(const Edges& a, const Edges& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::int64_t vertical_overlap(const Edges& a, const Edges& b) {
  return std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
}

bool merges(const MarkBox& a, const MarkBox& b) {
  if (a.kind != b.kind) return false;
  const Edges ea = edges_of(a);
  const Edges eb = edges_of(b);
  if (!overlap(ea, eb)) return false;
  const std::int64_t vov = vertical_overlap(ea, eb);
  const std::int64_t hov = std::min(ea.right, eb.right) - std::max(ea.left, eb.left);
  return 2 * vov >= std::max<std::int64_t>(a.height, b.height) || 5 * hov * vov >= 4 * std::min(ea.area, eb.area);
}

}  // namespace

std::vector<MarkBox> merge_marks(std::vector<MarkBox> marks) {
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < marks.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < marks.size(); ++j) {
        if (!merges(marks[i], marks[j])) continue;
        MarkBox& a = marks[i];
        const MarkBox& b = marks[j];
        const Edges ea = edges_of(a);
        const Edges eb = edges_of(b);
        const std::int64_t left = std::min(ea.left, eb.left);
        const std::int64_t top = std::min(ea.top, eb.top);
        a.left = static_cast<std::uint32_t>(left);
        a.top = static_cast<std::uint32_t>(top);
        a.width = static_cast<std::uint32_t>(std::max(ea.right, eb.right) - left);
        a.height = static_cast<std::uint32_t>(std::max(ea.bottom, eb.bottom) - top);
        a.line_top = std::min(a.line_top, b.line_top);
        a.line_bottom = std::max(a.line_bottom, b.line_bottom);
        a.pieces.insert(a.pieces.end(), b.pieces.begin(), b.pieces.end());
        marks.erase(marks.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
        break;
      }
    }
  }
  return marks;
}

std::vector<MarkBox> split_stacked_marks(std::vector<MarkBox> marks) {
  for (std::size_t i = 0; i < marks.size(); ++i) {
    for (std::size_t j = i + 1; j < marks.size(); ++j) {
      const Edges ea = edges_of(marks[i]);
      const Edges eb = edges_of(marks[j]);
      if (!overlap(ea, eb)) continue;
      if (2 * vertical_overlap(ea, eb) >= std::max<std::int64_t>(marks[i].height, marks[j].height)) continue;
      const bool a_upper = ea.top <= eb.top;
      MarkBox& upper = a_upper ? marks[i] : marks[j];
      MarkBox& lower = a_upper ? marks[j] : marks[i];
      const Edges eu = a_upper ? ea : eb;
      const Edges el = a_upper ? eb : ea;
      if (eu.bottom <= el.top || upper.line_bottom > lower.line_top) continue;
      const std::int64_t sum = eu.bottom + el.top;
      const std::int64_t middle = sum / 2 + (sum % 2 != 0 ? 1 : 0);
      std::int64_t m = std::min<std::int64_t>(middle, lower.line_top);
      if (middle < upper.line_bottom) m = upper.line_bottom;
      if (!(eu.top < m && m < el.bottom)) continue;
      upper.height = static_cast<std::uint32_t>(m - eu.top);
      lower.top = static_cast<std::uint32_t>(m);
      lower.height = static_cast<std::uint32_t>(el.bottom - m);
    }
  }
  return marks;
}

}  // namespace recorder::masking::frame
