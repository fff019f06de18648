// Inline Markdown to plain text: links and images, character references,
// backslash escapes, code spans, autolinks and raw tags, and emphasis by
// CommonMark's delimiter rules, with "~" as a third marker.
//
// The text is a model's answer and may be hostile. So that no input can run
// out of stack or take time that grows with the square of its length, link
// texts nest at most 32 levels, and every search for a closer is answered
// from tables built in one pass over the block: the closing bracket and
// parenthesis of every opening one, the backquote runs by length, a hash of
// every stretch tried as a reference label, and for emphasis a lower bound
// below which the delimiter stack holds no opener.
// None of this changes a result; it only keeps each search from starting
// over.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "ai/plain.hpp"
#include "contracts/measures.hpp"
#include "plain/chars.hpp"
#include "plain/label_index.hpp"

namespace ai {

namespace {

using plain::append_utf8;
using plain::is_ascii_digit;
using plain::is_ascii_letter;
using plain::is_ascii_punctuation;
using plain::is_white_space;

constexpr std::size_t kLinkNesting = 32;
constexpr std::int32_t kNoIndex = -1;
// A character reference's ";" stands within this many characters of its "&".
constexpr std::int32_t kReferenceReach = 33;
constexpr std::int32_t kLongestScheme = 32;

struct NamedReference {
  std::string_view name;
  char32_t character;
};

constexpr NamedReference kNamedReferences[] = {
    {"lt", U'<'},          {"gt", U'>'},          {"amp", U'&'},         {"reg", U'\u00AE'},
    {"deg", U'\u00B0'},    {"yen", U'\u00A5'},    {"quot", U'"'},        {"apos", U'\''},
    {"hellip", U'\u2026'}, {"middot", U'\u00B7'}, {"nbsp", U'\u00A0'},   {"copy", U'\u00A9'},
    {"bull", U'\u2022'},   {"euro", U'\u20AC'},   {"cent", U'\u00A2'},   {"sect", U'\u00A7'},
    {"para", U'\u00B6'},   {"trade", U'\u2122'},  {"mdash", U'\u2014'},  {"divide", U'\u00F7'},
    {"ndash", U'\u2013'},  {"lsquo", U'\u2018'},  {"rsquo", U'\u2019'},  {"ldquo", U'\u201C'},
    {"rdquo", U'\u201D'},  {"laquo", U'\u00AB'},  {"raquo", U'\u00BB'},  {"times", U'\u00D7'},
    {"pound", U'\u00A3'},
};

// Raw tags of these names stand for a break between words.
constexpr std::string_view kBlockTags[] = {"p",  "br", "li", "ul", "ol", "tr", "td", "th", "hr",
                                           "h1", "h2", "h3", "h4", "h5", "h6", "div", "table", "blockquote"};

bool is_block_tag(std::string_view name) {
  return std::find(std::begin(kBlockTags), std::end(kBlockTags), name) != std::end(kBlockTags);
}

bool is_scheme_char(char32_t c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// The character of a numeric reference's digits ("65", "x41", "+65"): none
// when they are no unsigned 32-bit number; U+FFFD for 0, a surrogate or a
// number past U+10FFFF.
std::optional<char32_t> numeric_reference(std::u32string_view digits) {
  std::uint32_t base = 10;
  if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (const char32_t c : digits) {
    std::uint32_t digit;
    if (is_ascii_digit(c)) {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    number = number * base + digit;
    if (number > UINT32_MAX) return std::nullopt;
  }
  if (number == 0 || (number >= 0xD800 && number <= 0xDFFF) || number > 0x10FFFF) return U'\uFFFD';
  return static_cast<char32_t>(number);
}

std::optional<char32_t> named_reference(std::u32string_view name) {
  for (const auto& reference : kNamedReferences) {
    if (reference.name.size() == name.size() && std::equal(name.begin(), name.end(), reference.name.begin())) {
      return reference.character;
    }
  }
  return std::nullopt;
}

// One piece of the work list: plain text, or a run of emphasis markers.
struct InlinePiece {
  std::string text;
  bool is_run = false;
  char32_t marker = 0;
  std::uint32_t count = 0;
  std::uint32_t length = 0;
  bool can_open = false;
  bool can_close = false;
};

bool can_match(const InlinePiece& opener, const InlinePiece& closer) {
  if (opener.marker != closer.marker || opener.count == 0) return false;
  if (closer.marker == '~') return opener.length == closer.length;
  // The rule of three.
  if (opener.can_close || closer.can_open) {
    const bool both_threes = opener.length % 3 == 0 && closer.length % 3 == 0;
    if ((opener.length + closer.length) % 3 == 0 && !both_threes) return false;
  }
  return true;
}

// Which closers an opener fails for alike: whether an opener can match a
// closer depends on nothing of the closer but these. "*" and "_" by whether
// the closer can open and its length modulo 3; "~" by its length (1 or 2).
constexpr std::size_t kCloserKinds = 2 * 2 * 3 + 2;

std::size_t closer_kind(const InlinePiece& closer) {
  if (closer.marker == '~') return 12 + (closer.length - 1);
  return (closer.marker == '_' ? 6 : 0) + (closer.can_open ? 3 : 0) + closer.length % 3;
}

// CommonMark's process of emphasis. An opener that fails a closer fails
// every later closer of its kind for as long as it stays on the stack, so
// the search for each kind starts above the openers it already passed over.
void resolve_emphasis(std::vector<InlinePiece>& pieces) {
  std::vector<InlinePiece*> stack;
  std::array<std::size_t, kCloserKinds> bottom{};
  for (auto& run : pieces) {
    if (!run.is_run || (run.marker == '~' && run.length >= 3)) continue;
    if (run.can_close) {
      while (run.count > 0 && !stack.empty()) {
        const std::size_t kind = closer_kind(run);
        std::size_t found = stack.size();
        for (std::size_t j = stack.size(); j > bottom[kind]; --j) {
          if (can_match(*stack[j - 1], run)) {
            found = j - 1;
            break;
          }
        }
        if (found == stack.size()) {
          bottom[kind] = stack.size();
          break;
        }
        InlinePiece& opener = *stack[found];
        std::uint32_t used;
        if (run.marker == '~') {
          used = std::min(opener.count, run.count);
        } else {
          used = opener.count >= 2 && run.count >= 2 ? 2 : 1;
        }
        opener.count -= used;
        run.count -= used;
        stack.resize(opener.count > 0 ? found + 1 : found);
        for (auto& b : bottom) b = std::min(b, stack.size());
      }
    }
    if (run.can_open && run.count > 0) stack.push_back(&run);
  }
}

struct Link {
  std::int32_t text_begin;
  std::int32_t text_end;
  std::int32_t end;
};

struct BackquoteRun {
  std::int32_t length;
  std::int32_t start;
  bool operator<(const BackquoteRun& other) const {
    return length != other.length ? length < other.length : start < other.start;
  }
};

// One block's characters and the tables its closing searches read. A link
// text is rendered as a range of the same characters, which sees the same
// closers as a text of its own as long as they stand inside the range.
class InlineText {
 public:
  InlineText(std::string_view text, const LabelSet& labels);

  std::int32_t size() const { return static_cast<std::int32_t>(chars_.size()); }
  std::string render(std::int32_t begin, std::int32_t end, std::size_t depth) const;

 private:
  void find_closers();
  void find_backquote_runs();

  std::optional<Link> parse_link(std::int32_t open, std::int32_t end) const;
  bool is_label(std::int32_t begin, std::int32_t end) const;
  bool is_blank(std::int32_t begin, std::int32_t end) const;
  std::int32_t closing_backquotes(std::int32_t length, std::int32_t from, std::int32_t end) const;

  std::int32_t character_reference(std::int32_t at, std::int32_t end, std::string& out) const;
  std::int32_t escape(std::int32_t at, std::int32_t end, std::string& out) const;
  std::int32_t code_span(std::int32_t at, std::int32_t end, std::string& out) const;
  std::int32_t angle(std::int32_t at, std::int32_t end, std::string& out) const;
  std::int32_t delimiter_run(std::int32_t at, std::int32_t begin, std::int32_t end,
                             std::vector<InlinePiece>& pieces) const;
  void append(std::int32_t begin, std::int32_t end, std::string& out) const;

  std::u32string chars_;
  const LabelSet& labels_;
  // The closing "]" (or ")") of the scan that starts at each "[" (or "("),
  // or none.
  std::vector<std::int32_t> bracket_close_;
  std::vector<std::int32_t> paren_close_;
  std::vector<BackquoteRun> backquote_runs_;
  // Made when the first bracketed text is tried as a label.
  mutable std::optional<plain::LabelIndex> label_index_;
};

InlineText::InlineText(std::string_view text, const LabelSet& labels)
    : chars_(plain::to_scalars(text)), labels_(labels) {
  // Closers are only ever asked for from a "[".
  if (text.find('[') != std::string_view::npos) find_closers();
  if (text.find('`') != std::string_view::npos) find_backquote_runs();
}

// A scan for a closer counts openers and closers and skips the character
// after each backslash. Scans from different openers agree on which
// characters they skip after their starts (an opener is no backslash), so
// one pass with a stack per kind finds every scan's closer. An opener this
// pass skips as escaped is never asked about: the renderer only ever stands
// on characters the pass reads, since each of its steps ends after a
// character that is no backslash or after a backslash and the character it
// escapes.
void InlineText::find_closers() {
  const std::int32_t n = size();
  bracket_close_.assign(chars_.size(), kNoIndex);
  paren_close_.assign(chars_.size(), kNoIndex);
  std::vector<std::int32_t> brackets;
  std::vector<std::int32_t> parens;
  auto close = [](std::vector<std::int32_t>& open, std::vector<std::int32_t>& closers, std::int32_t at) {
    if (open.empty()) return;
    closers[static_cast<std::size_t>(open.back())] = at;
    open.pop_back();
  };
  for (std::int32_t at = 0; at < n; ++at) {
    const char32_t c = chars_[static_cast<std::size_t>(at)];
    if (c == '\\') {
      ++at;
    } else if (c == '[') {
      brackets.push_back(at);
    } else if (c == '(') {
      parens.push_back(at);
    } else if (c == ']') {
      close(brackets, bracket_close_, at);
    } else if (c == ')') {
      close(parens, paren_close_, at);
    }
  }
}

void InlineText::find_backquote_runs() {
  const std::int32_t n = size();
  for (std::int32_t at = 0; at < n;) {
    if (chars_[static_cast<std::size_t>(at)] != '`') {
      ++at;
      continue;
    }
    std::int32_t end = at;
    while (end < n && chars_[static_cast<std::size_t>(end)] == '`') ++end;
    backquote_runs_.push_back({end - at, at});
    at = end;
  }
  std::sort(backquote_runs_.begin(), backquote_runs_.end());
}

bool InlineText::is_label(std::int32_t begin, std::int32_t end) const {
  if (labels_.empty()) return false;
  if (!label_index_) label_index_.emplace(chars_, labels_);
  return label_index_->is_label(begin, end);
}

bool InlineText::is_blank(std::int32_t begin, std::int32_t end) const {
  for (std::int32_t at = begin; at < end; ++at) {
    if (!is_white_space(chars_[static_cast<std::size_t>(at)])) return false;
  }
  return true;
}

std::optional<Link> InlineText::parse_link(std::int32_t open, std::int32_t end) const {
  const std::int32_t close = bracket_close_[static_cast<std::size_t>(open)];
  if (close == kNoIndex || close >= end) return std::nullopt;
  const Link text{open + 1, close, close + 1};
  const std::int32_t after = close + 1;
  if (after < end && chars_[static_cast<std::size_t>(after)] == '(') {
    const std::int32_t paren = paren_close_[static_cast<std::size_t>(after)];
    if (paren == kNoIndex || paren >= end) return std::nullopt;
    return Link{text.text_begin, text.text_end, paren + 1};
  }
  if (after < end && chars_[static_cast<std::size_t>(after)] == '[') {
    const std::int32_t label_close = bracket_close_[static_cast<std::size_t>(after)];
    if (label_close == kNoIndex || label_close >= end) return std::nullopt;
    const bool named = !is_blank(after + 1, label_close);
    const bool defined =
        named ? is_label(after + 1, label_close) : is_label(text.text_begin, text.text_end);
    if (!defined) return std::nullopt;
    return Link{text.text_begin, text.text_end, label_close + 1};
  }
  if (!is_label(text.text_begin, text.text_end)) return std::nullopt;
  return text;
}

std::int32_t InlineText::closing_backquotes(std::int32_t length, std::int32_t from, std::int32_t end) const {
  auto run = std::lower_bound(backquote_runs_.begin(), backquote_runs_.end(), BackquoteRun{length, from});
  if (run == backquote_runs_.end() || run->length != length || run->start >= end) return kNoIndex;
  return run->start;
}

void InlineText::append(std::int32_t begin, std::int32_t end, std::string& out) const {
  for (std::int32_t at = begin; at < end; ++at) append_utf8(out, chars_[static_cast<std::size_t>(at)]);
}

std::int32_t InlineText::character_reference(std::int32_t at, std::int32_t end, std::string& out) const {
  const std::int32_t reach = std::min(end, at + 1 + kReferenceReach);
  std::int32_t semicolon = at + 1;
  while (semicolon < reach && chars_[static_cast<std::size_t>(semicolon)] != ';') ++semicolon;
  if (semicolon < reach && semicolon > at + 1) {
    const std::u32string_view name(chars_.data() + at + 1, static_cast<std::size_t>(semicolon - at - 1));
    const auto character = name[0] == '#' ? numeric_reference(name.substr(1)) : named_reference(name);
    if (character) {
      append_utf8(out, *character);
      return semicolon + 1;
    }
  }
  out += '&';
  return at + 1;
}

std::int32_t InlineText::escape(std::int32_t at, std::int32_t end, std::string& out) const {
  if (at + 1 >= end) {
    out += '\\';
    return at + 1;
  }
  const char32_t next = chars_[static_cast<std::size_t>(at) + 1];
  if (next == '\n') {
    out += ' ';
  } else if (is_ascii_punctuation(next)) {
    append_utf8(out, next);
  } else {
    out += '\\';
    append_utf8(out, next);
  }
  return at + 2;
}

std::int32_t InlineText::code_span(std::int32_t at, std::int32_t end, std::string& out) const {
  std::int32_t length = 0;
  while (at + length < end && chars_[static_cast<std::size_t>(at + length)] == '`') ++length;
  const std::int32_t close = closing_backquotes(length, at + length, end);
  if (close == kNoIndex) {
    out.append(static_cast<std::size_t>(length), '`');
    return at + length;
  }
  for (std::int32_t i = at + length; i < close; ++i) {
    const char32_t c = chars_[static_cast<std::size_t>(i)];
    append_utf8(out, c == '\n' ? U' ' : c);
  }
  return close + length;
}

// Autolinks and raw tags. The scan for the ">" stops at the first "<" or
// line feed too, since either makes the "<" plain text; so the stretches
// scanned from two "<" never overlap.
std::int32_t InlineText::angle(std::int32_t at, std::int32_t end, std::string& out) const {
  std::int32_t close = at + 1;
  while (close < end) {
    const char32_t c = chars_[static_cast<std::size_t>(close)];
    if (c == '>' || c == '<' || c == '\n') break;
    ++close;
  }
  const std::int32_t inner = at + 1;
  if (close >= end || chars_[static_cast<std::size_t>(close)] != '>' || close == inner) {
    out += '<';
    return at + 1;
  }
  bool white = false;
  bool at_sign = false;
  std::int32_t colon = kNoIndex;
  for (std::int32_t i = inner; i < close; ++i) {
    const char32_t c = chars_[static_cast<std::size_t>(i)];
    white = white || is_white_space(c);
    at_sign = at_sign || c == '@';
    if (c == ':' && colon == kNoIndex) colon = i;
  }
  if (!white) {
    bool uri = false;
    if (!at_sign && colon != kNoIndex && colon - inner >= 2 && colon - inner <= kLongestScheme &&
        is_ascii_letter(chars_[static_cast<std::size_t>(inner)])) {
      uri = true;
      for (std::int32_t i = inner; i < colon; ++i) uri = uri && is_scheme_char(chars_[static_cast<std::size_t>(i)]);
    }
    if (at_sign || uri) {
      append(inner, close, out);
      return close + 1;
    }
  }
  std::int32_t name = inner;
  while (name < close && chars_[static_cast<std::size_t>(name)] == '/') ++name;
  if (name >= close || !is_ascii_letter(chars_[static_cast<std::size_t>(name)])) {
    out += '<';
    return at + 1;
  }
  std::string tag;
  for (; name < close; ++name) {
    const char32_t c = chars_[static_cast<std::size_t>(name)];
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '-') break;
    tag += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  if (is_block_tag(tag)) out += ' ';
  return close + 1;
}

std::int32_t InlineText::delimiter_run(std::int32_t at, std::int32_t begin, std::int32_t end,
                                       std::vector<InlinePiece>& pieces) const {
  const char32_t marker = chars_[static_cast<std::size_t>(at)];
  std::int32_t length = 0;
  while (at + length < end && chars_[static_cast<std::size_t>(at + length)] == marker) ++length;
  // Before the start and after the end of the text stands white space.
  const bool before_white = at == begin || is_white_space(chars_[static_cast<std::size_t>(at) - 1]);
  const bool before_punct = at > begin && is_punctuation(chars_[static_cast<std::size_t>(at) - 1]);
  const std::int32_t after = at + length;
  const bool after_white = after == end || is_white_space(chars_[static_cast<std::size_t>(after)]);
  const bool after_punct = after < end && is_punctuation(chars_[static_cast<std::size_t>(after)]);
  const bool left = !after_white && (!after_punct || before_white || before_punct);
  const bool right = !before_white && (!before_punct || after_white || after_punct);
  InlinePiece run;
  run.is_run = true;
  run.marker = marker;
  run.count = run.length = static_cast<std::uint32_t>(length);
  if (marker == '_') {
    run.can_open = left && (!right || before_punct);
    run.can_close = right && (!left || after_punct);
  } else {
    run.can_open = left;
    run.can_close = right;
  }
  pieces.push_back(std::move(run));
  return after;
}

std::string InlineText::render(std::int32_t begin, std::int32_t end, std::size_t depth) const {
  std::vector<InlinePiece> pieces;
  std::string out;
  auto flush = [&] {
    if (out.empty()) return;
    InlinePiece text;
    text.text = std::move(out);
    pieces.push_back(std::move(text));
    out.clear();
  };
  std::int32_t at = begin;
  while (at < end) {
    const char32_t c = chars_[static_cast<std::size_t>(at)];
    switch (c) {
      case '!':
        if (at + 1 < end && chars_[static_cast<std::size_t>(at) + 1] == '[') {
          if (auto image = parse_link(at + 1, end)) {
            // An image leaves nothing, not even its text.
            at = image->end;
            continue;
          }
        }
        out += '!';
        ++at;
        continue;
      case '[':
        if (depth < kLinkNesting) {
          if (auto link = parse_link(at, end)) {
            out += render(link->text_begin, link->text_end, depth + 1);
            at = link->end;
            continue;
          }
        }
        out += '[';
        ++at;
        continue;
      case '&':
        at = character_reference(at, end, out);
        continue;
      case '\\':
        at = escape(at, end, out);
        continue;
      case '`':
        at = code_span(at, end, out);
        continue;
      case '<':
        at = angle(at, end, out);
        continue;
      case '*':
      case '_':
      case '~':
        flush();
        at = delimiter_run(at, begin, end, pieces);
        continue;
      default:
        append_utf8(out, c);
        ++at;
        continue;
    }
  }
  flush();
  resolve_emphasis(pieces);
  std::string joined;
  for (const auto& piece : pieces) {
    if (!piece.is_run) {
      joined += piece.text;
      continue;
    }
    for (std::uint32_t k = 0; k < piece.count; ++k) append_utf8(joined, piece.marker);
  }
  return joined;
}

}  // namespace

std::string inline_to_plain(std::string_view text, const LabelSet& labels) {
  const InlineText block(text, labels);
  return block.render(0, block.size(), 0);
}

}  // namespace ai
