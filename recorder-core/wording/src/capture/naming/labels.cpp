#include "recorder/wording/capture/naming/labels.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "recorder/wording/capture/naming/text_util.hpp"
#include "recorder/wording/masking/text/personal.hpp"

namespace recorder::capture::naming {
namespace {

double right(const Box& b) { return b.x + b.width; }
double bottom(const Box& b) { return b.y + b.height; }

// The 64-bit float's place in the IEEE total order: -NaN below every
// number, -0 below +0, +NaN above every number.
std::int64_t total_order_key(double value) {
  auto bits = std::bit_cast<std::int64_t>(value);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

bool less_in_total_order(double a, double b) { return total_order_key(a) < total_order_key(b); }

// The candidate with the least key; ties stay with the earlier one.
template <class Key>
std::optional<std::size_t> least_by(std::size_t count, Key key) {
  std::optional<std::size_t> best;
  std::optional<double> best_key;
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<double> k = key(i);
    if (!k) continue;
    if (!best_key || less_in_total_order(*k, *best_key)) {
      best = i;
      best_key = k;
    }
  }
  return best;
}

bool overlaps_by_more_than_a_point(const Box& a, const Box& b) {
  double across = std::min(right(a), right(b)) - std::max(a.x, b.x);
  double down = std::min(bottom(a), bottom(b)) - std::max(a.y, b.y);
  return across > 1 && down > 1;
}

bool contains_point(const Box& b, double x, double y) { return b.x <= x && x < right(b) && b.y <= y && y < bottom(b); }

bool inside_grown(const Box& inner, const Box& outer, double grow) {
  return inner.x >= outer.x - grow && inner.y >= outer.y - grow && right(inner) <= right(outer) + grow &&
         bottom(inner) <= bottom(outer) + grow;
}

double growth_for(const Box& b) { return std::max(0.25 * b.height, 1.0); }

double horizontal_distance(const Box& b, double x) {
  if (x < b.x) return b.x - x;
  if (x > right(b)) return x - right(b);
  return 0;
}

// The first display, in list order, that qualifies and contains the point;
// a named display must be the one found.
const DisplayArea* display_of_point(const RecognisedText& rt, std::optional<std::uint32_t> named, double x,
                                    double y) {
  for (const DisplayArea& display : rt.frame.displays) {
    bool qualifies = (named && display.id == *named) || rt.shows_display(display.id);
    if (!qualifies || !contains_point(display.area, x, y)) continue;
    if (named && display.id != *named) return nullptr;
    return &display;
  }
  return nullptr;
}

std::vector<std::size_t> overlap_family(std::span<const Box> boxes, std::size_t of) {
  const Box& a = boxes[of];
  std::vector<std::size_t> family;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    double across = std::min(right(a), right(b)) - std::max(a.x, b.x);
    double down = std::min(bottom(a), bottom(b)) - std::max(a.y, b.y);
    if (across > 0 && down >= 0.5 * std::min(a.height, b.height)) family.push_back(i);
  }
  return family;
}

// The overlap families of every line the point hits, with a margin of one
// point, each index once and in order.
std::vector<std::size_t> hit_candidates(std::span<const Box> boxes, double x, double y) {
  std::vector<bool> taken(boxes.size(), false);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    if (b.x - 1 <= x && x <= right(b) + 1 && b.y - 1 <= y && y <= bottom(b) + 1) {
      for (std::size_t member : overlap_family(boxes, i)) taken[member] = true;
    }
  }
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (taken[i]) candidates.push_back(i);
  }
  return candidates;
}

// The line nearest to the point sideways whose band holds the point's
// height; inside the grown element box when one is given.
std::optional<std::size_t> nearest_line(std::span<const Box> boxes, double x, double y, const std::optional<Box>& element) {
  return least_by(boxes.size(), [&](std::size_t i) -> std::optional<double> {
    const Box& b = boxes[i];
    if (element && !inside_grown(b, *element, growth_for(b))) return std::nullopt;
    if (!(b.y - 0.5 * b.height <= y && y <= b.y + 1.5 * b.height)) return std::nullopt;
    double distance = horizontal_distance(b, x);
    if (!(distance <= 2 * b.height)) return std::nullopt;
    return distance;
  });
}

std::vector<Box> line_boxes_in_points(const RecognisedText& rt) {
  std::vector<Box> boxes;
  boxes.reserve(rt.frame.lines.size());
  double scale = rt.frame.scale > 0 && std::isfinite(rt.frame.scale) ? rt.frame.scale : 1;
  for (const RecognisedLine& line : rt.frame.lines) {
    boxes.push_back({line.box.x / scale + rt.frame.originX, line.box.y / scale + rt.frame.originY,
                     line.box.width / scale, line.box.height / scale});
  }
  return boxes;
}

FoundLabel near_point(const RecognisedText& rt, double x, double y, std::optional<std::uint32_t> named,
                      const std::optional<Box>& element, std::uint8_t none) {
  const DisplayArea* display = display_of_point(rt, named, x, y);
  if (!display) return {std::nullopt, kWrongDisplay};
  std::vector<Box> boxes = line_boxes_in_points(rt);
  std::vector<std::size_t> candidates = hit_candidates(boxes, x, y);
  if (!candidates.empty()) {
    return pick_text_label(rt, boxes, candidates, element, display->number, display->id, kUnderClick);
  }
  if (auto nearest = nearest_line(boxes, x, y, element)) {
    return pick_text_label(rt, boxes, overlap_family(boxes, *nearest), element, display->number, display->id,
                           kNearestLine);
  }
  return {std::nullopt, none};
}

bool matches_within_a_point(const Box& a, const Box& b) {
  return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1 && std::abs(right(a) - right(b)) <= 1 &&
         std::abs(bottom(a) - bottom(b)) <= 1;
}

FoundLabel beside_field(const RecognisedText& rt, const FieldRequest& request) {
  const Box& field = request.field;
  bool known = rt.fieldBoxesValid && std::any_of(rt.fieldBoxes.begin(), rt.fieldBoxes.end(),
                                                  [&](const Box& b) { return matches_within_a_point(b, field); });
  if (!known) return {std::nullopt, kFieldUnknown};
  const DisplayArea* display =
      display_of_point(rt, request.displayId, field.x + field.width / 2, field.y + field.height / 2);
  if (!display) return {std::nullopt, kWrongDisplay};
  std::vector<Box> boxes = line_boxes_in_points(rt);

  auto left_gap = [&](std::size_t i) -> std::optional<double> {
    const Box& b = boxes[i];
    double centre = b.y + b.height / 2;
    if (!(field.y <= centre && centre <= bottom(field)) || !(right(b) <= field.x + 1)) return std::nullopt;
    double gap = field.x - right(b);
    if (!(gap <= 6 * b.height)) return std::nullopt;
    return gap;
  };
  auto above_gap = [&](std::size_t i) -> std::optional<double> {
    const Box& b = boxes[i];
    if (!(bottom(b) <= field.y + 1) || !(b.x >= field.x - 2 * b.height) || !(b.x < field.x + field.width / 2)) {
      return std::nullopt;
    }
    double gap = field.y - bottom(b);
    if (!(gap <= 1.5 * b.height)) return std::nullopt;
    return gap;
  };

  struct Attempt {
    std::size_t line;
    double gap;
    std::uint8_t source;
  };
  std::vector<Attempt> attempts;
  if (auto left = least_by(boxes.size(), left_gap)) attempts.push_back({*left, *left_gap(*left), kLeftOfField});
  if (auto above = least_by(boxes.size(), above_gap)) attempts.push_back({*above, *above_gap(*above), kAboveField});
  if (attempts.size() == 2 && less_in_total_order(attempts[1].gap, attempts[0].gap)) {
    std::swap(attempts[0], attempts[1]);
  }
  std::optional<std::uint8_t> first_refusal;
  for (const Attempt& attempt : attempts) {
    FoundLabel found = pick_text_label(rt, boxes, overlap_family(boxes, attempt.line), std::nullopt,
                                       display->number, display->id, attempt.source);
    if (found.label) return found;
    if (!first_refusal) first_refusal = found.reason;
  }
  return {std::nullopt, first_refusal.value_or(kNoLine)};
}

bool is_letter(char32_t c) {
  return (c < 0x80 && detail::ascii_letter(static_cast<char>(c))) ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool holds_letter(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (is_letter(recorder::text::detail::next_scalar(text, at))) return true;
  }
  return false;
}

bool holds_cyrillic_block(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = recorder::text::detail::next_scalar(text, at);
    if (c >= 0x400 && c <= 0x52F) return true;
  }
  return false;
}

// Trailing spaces, colons, asterisks and other white space go.
std::string without_trailing_marks(std::string text) {
  for (;;) {
    if (!text.empty() && (text.back() == ' ' || text.back() == ':' || text.back() == '*')) {
      text.pop_back();
      continue;
    }
    // The last character, when it is white space beyond ASCII.
    std::size_t start = text.size();
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0) --start;
    std::size_t at = start;
    if (start < text.size() && recorder::text::detail::is_white_space(recorder::text::detail::next_scalar(text, at))) {
      text.resize(start);
      continue;
    }
    return text;
  }
}

// The recogniser reads the tight dots of an ellipsis as two: a name never
// ends in two dots, so the third is put back ("Preferences.." was
// "Preferences...").
std::string with_whole_ellipsis(std::string text) {
  const bool two = text.size() >= 2 && text.ends_with("..");
  if (two && (text.size() == 2 || text[text.size() - 3] != '.')) text += '.';
  return text;
}

bool latin_letter(char32_t c) { return (c < 0x80 && detail::ascii_letter(static_cast<char>(c))) || (c >= 0xC0 && c <= 0x24F); }
bool cyrillic_letter(char32_t c) { return c >= 0x400 && c <= 0x52F && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

// Whether the text is what the recogniser made of an icon or a frame
// button rather than words printed on the control: no two letters side by
// side ("г”"), a word of Latin and Cyrillic letters together, or a short
// text of few letters with marks among them ("da?", "x)"). Such a reading
// would name the step after characters the control does not show.
bool reads_as_icon_ink(std::string_view text) {
  std::size_t letters = 0;
  std::size_t run = 0;
  std::size_t longest_run = 0;
  bool marks = false;
  bool word_latin = false;
  bool word_cyrillic = false;
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = recorder::text::detail::next_scalar(text, at);
    if (recorder::text::detail::is_white_space(c)) {
      run = 0;
      word_latin = word_cyrillic = false;
      continue;
    }
    if (is_letter(c)) {
      ++letters;
      longest_run = std::max(longest_run, ++run);
      word_latin = word_latin || latin_letter(c);
      word_cyrillic = word_cyrillic || cyrillic_letter(c);
      if (word_latin && word_cyrillic) return true;
      continue;
    }
    run = 0;
    if (!u_isdigit(static_cast<UChar32>(c))) marks = true;
  }
  return longest_run < 2 || (letters < 4 && marks);
}

// Which way to respell a text that holds Cyrillic block letters.
std::string repaired_script(const RecognisedText& rt, std::span<const Box> boxes, std::string_view text,
                            std::uint32_t display_number) {
  std::vector<std::string_view> pieces = script_pieces(text);
  std::vector<text::ScriptCounts> counts;
  counts.reserve(pieces.size());
  bool every_piece_counted = true;
  for (std::string_view piece : pieces) {
    counts.push_back(count_script_letters(piece));
    if (counts.back().first + counts.back().second == 0) every_piece_counted = false;
  }
  bool to_cyrillic = false;
  if (!every_piece_counted) {
    auto [latin, cyrillic] = count_script_letters(text);
    if (latin != cyrillic) {
      to_cyrillic = cyrillic > latin;
    } else {
      std::size_t latin_total = 0;
      std::size_t cyrillic_total = 0;
      std::size_t lines = std::min(boxes.size(), rt.frame.lines.size());
      for (std::size_t i = 0; i < lines; ++i) {
        double cx = boxes[i].x + boxes[i].width / 2;
        double cy = boxes[i].y + boxes[i].height / 2;
        bool on_display = std::any_of(rt.frame.displays.begin(), rt.frame.displays.end(), [&](const DisplayArea& d) {
          return d.number == display_number && contains_point(d.area, cx, cy);
        });
        if (!on_display) continue;
        auto [l, c] = count_script_letters(rt.frame.lines[i].text);
        latin_total += l;
        cyrillic_total += c;
      }
      to_cyrillic = cyrillic_total > latin_total;
    }
  }
  return respell_text(text, counts, to_cyrillic);
}

// Latin letters and Cyrillic letters that the other script has a twin of.
constexpr std::string_view kLatinLookalikes = "ABCEHIJKMOPSTXacehijkmnopsxy";
constexpr std::array<char32_t, 28> kCyrillicLookalikes = {
    0x0405, 0x0406, 0x0408, 0x0410, 0x0412, 0x0415, 0x041A, 0x041C, 0x041D, 0x041E, 0x0420, 0x0421, 0x0422, 0x0425,
    0x0430, 0x0435, 0x043A, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0445, 0x0455, 0x0456, 0x0458, 0x04BB};

}  // namespace

bool RecognisedText::shows_display(std::uint32_t id) const {
  return std::find(frame.shownDisplays.begin(), frame.shownDisplays.end(), id) != frame.shownDisplays.end();
}

std::vector<Box> pixel_boxes_to_points(std::span<const PixelBox> boxes, double origin_x, double origin_y,
                                       double scale) {
  double s = scale > 0 && std::isfinite(scale) ? scale : 1;
  std::vector<Box> points;
  points.reserve(boxes.size());
  for (const PixelBox& b : boxes) {
    points.push_back({static_cast<double>(b.x) / s + origin_x, static_cast<double>(b.y) / s + origin_y,
                      static_cast<double>(b.width) / s, static_cast<double>(b.height) / s});
  }
  return points;
}

RecognisedText frame_boxes_in_points(MaskedFrameText frame, SecureBoxes secure, std::vector<Box> extra_boxes) {
  RecognisedText rt;
  rt.maskedBoxes = pixel_boxes_to_points(frame.maskedPixels, frame.originX, frame.originY, frame.scale);
  rt.frame = std::move(frame);
  rt.secureBoxes = std::move(secure.secure);
  rt.coveredBoxes = std::move(extra_boxes);
  rt.coveredBoxes.insert(rt.coveredBoxes.end(), secure.fields.begin(), secure.fields.end());
  rt.fieldBoxes = std::move(secure.fields);
  rt.fieldBoxesValid = secure.complete;
  return rt;
}

LabelRequest label_request_of(const LabelSearchArea& area) {
  if (auto* text = std::get_if<StaticTextArea>(&area)) return NearClickRequest{text->x, text->y, text->box, std::nullopt};
  if (auto* field = std::get_if<FieldArea>(&area)) return FieldRequest{field->box, std::nullopt};
  if (auto* point = std::get_if<PointArea>(&area)) return PointRequest{point->x, point->y, std::nullopt};
  return NoRequest{std::get<NoArea>(area).reason};
}

FoundLabel find_text_label(const RecognisedText& recognised, const LabelRequest& request) {
  if (auto* near = std::get_if<NearClickRequest>(&request)) {
    return near_point(recognised, near->x, near->y, near->displayId, near->element, kNoLine);
  }
  if (auto* point = std::get_if<PointRequest>(&request)) {
    return near_point(recognised, point->x, point->y, point->displayId, std::nullopt, kNothingAtPoint);
  }
  if (auto* field = std::get_if<FieldRequest>(&request)) return beside_field(recognised, *field);
  return {std::nullopt, std::get<NoRequest>(request).reason};
}

FoundLabel pick_text_label(const RecognisedText& rt, std::span<const Box> boxes,
                           std::span<const std::size_t> candidates, const std::optional<Box>& element,
                           std::uint32_t display_number, std::uint32_t display_id, std::uint8_t source) {
  if (candidates.empty()) return {std::nullopt, kNoLine};
  auto masked = [&rt](std::string_view text) { return masking::holds_masked_text(rt.frame.unblurred, text); };
  for (std::size_t c : candidates) {
    const RecognisedLine& line = rt.frame.lines[c];
    if (masked(line.text) ||
        std::any_of(line.characters.begin(), line.characters.end(), [&](const std::string& ch) { return masked(ch); })) {
      return {std::nullopt, kPersonal};
    }
  }
  struct Screen {
    const std::vector<Box>* list;
    std::uint8_t reason;
  };
  for (Screen screen : {Screen{&rt.secureBoxes, kOverSecureBox}, Screen{&rt.maskedBoxes, kPersonal},
                        Screen{&rt.coveredBoxes, kOverCoveredBox}}) {
    for (std::size_t c : candidates) {
      for (const Box& b : *screen.list) {
        if (overlaps_by_more_than_a_point(boxes[c], b)) return {std::nullopt, screen.reason};
      }
    }
  }
  const std::vector<OtherWindow>& windows = rt.frame.windows;
  for (std::size_t c : candidates) {
    const Box& box = boxes[c];
    for (std::size_t k = 0; k < windows.size(); ++k) {
      if (!windows[k].titleBar) continue;
      const Box& w = windows[k].area;
      Box band{w.x, w.y, w.width, std::min(w.height, 28.0)};
      if (!overlaps_by_more_than_a_point(box, band)) continue;
      if (k == 0) return {std::nullopt, kInTitleBar};
      double left = std::max(box.x, band.x);
      double top = std::max(box.y, band.y);
      double cx = (left + std::min(right(box), right(band))) / 2;
      double cy = (top + std::min(bottom(box), bottom(band))) / 2;
      bool covered = std::any_of(windows.begin(), windows.begin() + static_cast<std::ptrdiff_t>(k),
                                 [&](const OtherWindow& front) {
                                   return !front.toolOrTopmost && contains_point(front.area, cx, cy);
                                 });
      if (!covered) return {std::nullopt, kInTitleBar};
    }
  }
  if (rt.frame.displays.empty()) return {std::nullopt, kWrongDisplay};
  for (std::size_t c : candidates) {
    const Box& box = boxes[c];
    const DisplayArea* display = display_of_point(rt, display_id, box.x + box.width / 2, box.y + box.height / 2);
    if (!display || display->number != display_number) return {std::nullopt, kWrongDisplay};
  }
  if (element) {
    for (std::size_t c : candidates) {
      if (!inside_grown(boxes[c], *element, growth_for(boxes[c]))) return {std::nullopt, kOutsideElement};
    }
  }
  std::string text = rt.frame.lines[widest_line(candidates, boxes)].text;
  if (holds_cyrillic_block(text)) text = repaired_script(rt, boxes, text, display_number);
  if (detail::contains(text, "\n") || detail::contains(text, "\r")) return {std::nullopt, kNotALabel};
  text = with_whole_ellipsis(without_trailing_marks(detail::collapse_white_space(text)));
  if (is_date_time_or_number(text)) return {std::nullopt, kDateTimeOrNumber};
  if (text.empty() || !holds_letter(text) || detail::words_of(text).size() > 6 || detail::scalar_count(text) > 60 ||
      reads_as_icon_ink(text)) {
    return {std::nullopt, kNotALabel};
  }
  if (masked(text)) return {std::nullopt, kPersonal};
  return {std::move(text), source};
}

std::optional<StepWording> word_step(const StepWording& wording, std::string_view label) {
  std::string tidy = detail::collapse_white_space(label);
  if (tidy.empty() || detail::words_of(tidy).size() > 6 || detail::scalar_count(tidy) > 60) return std::nullopt;
  if (masking::holds_masked_text(wording.unblurred, tidy)) return std::nullopt;
  if (!wording.needsLabel || wording.textLabel) return std::nullopt;
  // The text printed inside a drop-down box is its choice, not its name.
  if (wording.element && names_shown_choice(*wording.element, tidy)) return std::nullopt;
  TitleWording title = title_for_action(wording.input, wording.element, wording.appName, tidy, wording.language);
  if (masking::holds_masked_text(wording.unblurred, title.title)) return std::nullopt;
  StepWording fresh = compose_step_wording(wording.input, wording.element, wording.appName, true, std::move(tidy),
                                           wording.unblurred, wording.language);
  return carry_over_step_details(std::move(fresh), wording);
}

NamedStep name_step(const StepWording& wording, const RecognisedText* recognised, const RecognitionOutcome& outcome) {
  if (!wording.needsLabel || wording.textLabel) return {std::nullopt, kStepNeedsNoLabel};
  if (auto* failed = std::get_if<RecognitionFailed>(&outcome)) return {std::nullopt, failed->code};
  if (!recognised) return {std::nullopt, kNoRecognisedText};
  FoundLabel found = find_text_label(*recognised, std::get<LabelRequest>(outcome));
  if (!found.label) return {std::nullopt, found.reason};
  std::optional<StepWording> worded = word_step(wording, *found.label);
  if (!worded) return {std::nullopt, kPersonal};
  return {std::move(worded), found.reason};
}

text::ScriptCounts count_script_letters(std::string_view text) {
  text::ScriptCounts counts{0, 0};
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = recorder::text::detail::next_scalar(text, at);
    bool ascii_letter = c < 0x80 && detail::ascii_letter(static_cast<char>(c));
    bool letter = ascii_letter || (c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC));
    if (!letter) continue;
    if (ascii_letter && kLatinLookalikes.find(static_cast<char>(c)) != std::string_view::npos) continue;
    if (std::find(kCyrillicLookalikes.begin(), kCyrillicLookalikes.end(), c) != kCyrillicLookalikes.end()) continue;
    if (ascii_letter || (c >= 0xC0 && c <= 0x24F)) {
      ++counts.first;
    } else if (c >= 0x400 && c <= 0x52F) {
      ++counts.second;
    }
  }
  return counts;
}

std::vector<std::string_view> script_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (recorder::text::detail::is_white_space(recorder::text::detail::next_scalar(text, at))) {
      pieces.push_back(text.substr(start, at - start));
      start = at;
    }
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

std::string respell_text(std::string_view text, const std::vector<text::ScriptCounts>& counts,
                         bool default_to_cyrillic) {
  return text::respell_by_piece(script_pieces(text), counts, default_to_cyrillic);
}

std::size_t best_candidate(std::span<const std::size_t> candidates, std::size_t start, std::span<const double> scores) {
  std::size_t best = start;
  for (std::size_t c : candidates) {
    if (!less_in_total_order(scores[c], scores[best])) best = c;
  }
  return best;
}

std::size_t widest_line(std::span<const std::size_t> candidates, std::span<const Box> boxes) {
  std::vector<double> widths;
  widths.reserve(boxes.size());
  for (const Box& b : boxes) widths.push_back(b.width);
  return best_candidate(candidates, candidates.empty() ? 0 : candidates.front(), widths);
}

}  // namespace recorder::capture::naming
