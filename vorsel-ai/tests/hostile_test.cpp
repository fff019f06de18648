// Hostile answers: deep nesting and megabytes of unmatched marks render
// without running out of stack and without searching from every mark to
// the end. The renderer's tables and its emphasis bound must give exactly
// what the plain, searching renderer gives; a straightforward one written
// here from the rules checks that on many small random texts.

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ai/plain.hpp"
#include "contracts/measures.hpp"

namespace ai {
namespace hostile_test {

namespace searching_renderer {

// The rules, searching from each mark, with a new text for each link text.

// Before the first and after the last character.
constexpr char32_t kNoChar = 0xFFFFFFFF;

bool white(char32_t c) { return c == kNoChar || u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool punct(char32_t c) { return c != kNoChar && is_punctuation(c); }
bool ascii_punct(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}
bool letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char32_t c) { return c >= '0' && c <= '9'; }

std::string utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    char bytes[4];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, static_cast<UChar32>(c));
    out.append(bytes, static_cast<std::size_t>(n));
  }
  return out;
}

// The index of the closer of the scan from `at`, counting `open` and
// `close` and skipping after backslashes; none at the end.
std::optional<std::size_t> closer(const std::u32string& t, std::size_t at, char32_t open, char32_t close) {
  int depth = 0;
  for (std::size_t i = at; i < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;
      continue;
    }
    if (t[i] == open) ++depth;
    if (t[i] == close && --depth == 0) return i;
  }
  return std::nullopt;
}

bool defined(std::u32string_view text, const LabelSet& labels) { return labels.contains(normalize_label(utf8(text))); }

struct Found {
  std::u32string text;
  std::size_t end;
};

std::optional<Found> parse_link(const std::u32string& t, std::size_t at, const LabelSet& labels) {
  auto close = closer(t, at, '[', ']');
  if (!close) return std::nullopt;
  std::u32string text = t.substr(at + 1, *close - at - 1);
  const std::size_t after = *close + 1;
  if (after < t.size() && t[after] == '(') {
    auto paren = closer(t, after, '(', ')');
    if (!paren) return std::nullopt;
    return Found{text, *paren + 1};
  }
  if (after < t.size() && t[after] == '[') {
    auto label_close = closer(t, after, '[', ']');
    if (!label_close) return std::nullopt;
    std::u32string label = t.substr(after + 1, *label_close - after - 1);
    bool blank = true;
    for (char32_t c : label) blank = blank && white(c);
    if (!defined(blank ? text : label, labels)) return std::nullopt;
    return Found{text, *label_close + 1};
  }
  if (!defined(text, labels)) return std::nullopt;
  return Found{text, after};
}

struct Piece {
  std::string text;
  bool run = false;
  char32_t marker = 0;
  unsigned count = 0, length = 0;
  bool open = false, close = false;
};

std::string render(const std::u32string& t, const LabelSet& labels) {
  std::vector<Piece> pieces;
  std::string out;
  auto flush = [&] {
    if (!out.empty()) pieces.push_back(Piece{out});
    out.clear();
  };
  std::size_t i = 0;
  while (i < t.size()) {
    const char32_t c = t[i];
    if (c == '!' && i + 1 < t.size() && t[i + 1] == '[') {
      if (auto image = parse_link(t, i + 1, labels)) {
        i = image->end;
        continue;
      }
      out += '!';
      ++i;
    } else if (c == '[') {
      if (auto link = parse_link(t, i, labels)) {
        out += render(link->text, labels);
        i = link->end;
        continue;
      }
      out += '[';
      ++i;
    } else if (c == '&') {
      std::size_t semi = i + 1;
      while (semi < t.size() && semi <= i + 33 && t[semi] != ';') ++semi;
      std::optional<char32_t> given;
      if (semi < t.size() && semi <= i + 33 && semi > i + 1) {
        const std::u32string name = t.substr(i + 1, semi - i - 1);
        if (name[0] == '#') {
          std::size_t k = 1;
          int base = 10;
          if (k < name.size() && (name[k] == 'x' || name[k] == 'X')) base = 16, ++k;
          if (k < name.size() && name[k] == '+') ++k;
          std::uint64_t n = 0;
          bool ok = k < name.size();
          for (; ok && k < name.size(); ++k) {
            const char32_t d = name[k];
            int v = digit(d) ? int(d - '0') : base == 16 && d >= 'a' && d <= 'f' ? int(d - 'a' + 10)
                                          : base == 16 && d >= 'A' && d <= 'F' ? int(d - 'A' + 10) : -1;
            if (v < 0) ok = false;
            n = n * base + (v < 0 ? 0 : v);
            if (n > 0xFFFFFFFFu) ok = false;
          }
          if (ok) given = (n == 0 || (n >= 0xD800 && n <= 0xDFFF) || n > 0x10FFFF) ? U'\uFFFD' : char32_t(n);
        } else if (name == U"amp") {
          given = U'&';
        } else if (name == U"lt") {
          given = U'<';
        }
      }
      if (given) {
        out += utf8(std::u32string(1, *given));
        i = semi + 1;
      } else {
        out += '&';
        ++i;
      }
    } else if (c == '\\') {
      if (i + 1 >= t.size()) {
        out += '\\';
        ++i;
        continue;
      }
      const char32_t d = t[i + 1];
      out += d == '\n' ? std::string(" ") : ascii_punct(d) ? utf8(std::u32string(1, d)) : "\\" + utf8(std::u32string(1, d));
      i += 2;
    } else if (c == '`') {
      std::size_t n = 0;
      while (i + n < t.size() && t[i + n] == '`') ++n;
      std::size_t j = i + n;
      std::optional<std::size_t> found;
      while (j < t.size()) {
        if (t[j] != '`') {
          ++j;
          continue;
        }
        std::size_t m = 0;
        while (j + m < t.size() && t[j + m] == '`') ++m;
        if (m == n) {
          found = j;
          break;
        }
        j += m;
      }
      if (!found) {
        out += std::string(n, '`');
        i += n;
        continue;
      }
      for (std::size_t k = i + n; k < *found; ++k) out += t[k] == '\n' ? std::string(" ") : utf8(t.substr(k, 1));
      i = *found + n;
    } else if (c == '<') {
      const std::size_t gt = t.find(U'>', i + 1);
      bool plain = gt == std::u32string::npos || gt == i + 1;
      std::u32string inner = plain ? U"" : t.substr(i + 1, gt - i - 1);
      if (!plain && (inner.find(U'\n') != std::u32string::npos || inner.find(U'<') != std::u32string::npos)) plain = true;
      if (plain) {
        out += '<';
        ++i;
        continue;
      }
      bool has_white = false;
      for (char32_t x : inner) has_white = has_white || white(x);
      if (!has_white) {
        const std::size_t colon = inner.find(U':');
        bool uri = colon != std::u32string::npos && colon >= 2 && colon <= 32 && letter(inner[0]);
        for (std::size_t k = 0; uri && k < colon; ++k) {
          uri = letter(inner[k]) || digit(inner[k]) || inner[k] == '+' || inner[k] == '-' || inner[k] == '.';
        }
        if (inner.find(U'@') != std::u32string::npos || uri) {
          out += utf8(inner);
          i = gt + 1;
          continue;
        }
      }
      std::size_t k = 0;
      while (k < inner.size() && inner[k] == '/') ++k;
      if (k >= inner.size() || !letter(inner[k])) {
        out += '<';
        ++i;
        continue;
      }
      std::string name;
      while (k < inner.size() && (letter(inner[k]) || digit(inner[k]) || inner[k] == '-')) {
        name += static_cast<char>(inner[k] >= 'A' && inner[k] <= 'Z' ? inner[k] + 32 : inner[k]);
        ++k;
      }
      if (name == "p" || name == "br") out += ' ';
      i = gt + 1;
    } else if (c == '*' || c == '_' || c == '~') {
      std::size_t n = 0;
      while (i + n < t.size() && t[i + n] == c) ++n;
      const char32_t b = i > 0 ? t[i - 1] : kNoChar;
      const char32_t a = i + n < t.size() ? t[i + n] : kNoChar;
      const bool left = !white(a) && (!punct(a) || white(b) || punct(b));
      const bool right = !white(b) && (!punct(b) || white(a) || punct(a));
      Piece run{"", true, c, unsigned(n), unsigned(n)};
      run.open = c == '_' ? left && (!right || punct(b)) : left;
      run.close = c == '_' ? right && (!left || punct(a)) : right;
      flush();
      pieces.push_back(run);
      i += n;
    } else {
      out += utf8(t.substr(i, 1));
      ++i;
    }
  }
  flush();
  std::vector<std::size_t> stack;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    Piece& r = pieces[k];
    if (!r.run || (r.marker == '~' && r.length >= 3)) continue;
    while (r.close && r.count > 0 && !stack.empty()) {
      std::optional<std::size_t> found;
      for (std::size_t j = stack.size(); j-- > 0;) {
        const Piece& o = pieces[stack[j]];
        if (o.marker != r.marker || o.count == 0) continue;
        if (r.marker == '~' ? o.length != r.length
                            : (o.close || r.open) && (o.length + r.length) % 3 == 0 &&
                                  !(o.length % 3 == 0 && r.length % 3 == 0)) {
          continue;
        }
        found = j;
        break;
      }
      if (!found) break;
      Piece& o = pieces[stack[*found]];
      const unsigned used = r.marker == '~' ? std::min(o.count, r.count) : (o.count >= 2 && r.count >= 2 ? 2 : 1);
      o.count -= used;
      r.count -= used;
      stack.resize(o.count > 0 ? *found + 1 : *found);
    }
    if (r.open && r.count > 0) stack.push_back(k);
  }
  std::string joined;
  for (const auto& p : pieces) joined += p.run ? utf8(std::u32string(p.count, p.marker)) : p.text;
  return joined;
}

}  // namespace searching_renderer

TEST(HostileMarkdown, RendersAsTheSearchingRulesDo) {
  // Marks the tables and the emphasis bound must handle, in any order.
  // Capitals, sigmas and white space that only web pages trim for labels.
  const std::u32string alphabet = U"[[]]()((!\\\\``*__~<>&#;x:@/ abA\n\u00E4\u03A3\u03BF\uFEFF";
  const LabelSet labels{"a", "b", "x", "a b", "\u03BF\u03C2", "\u03BF\u03C3", "\u03BF\u03C3a", "[a]"};
  std::mt19937 random(20240611);
  for (int round = 0; round < 30000; ++round) {
    std::u32string text;
    const std::size_t length = random() % 24;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    const std::string utf8 = searching_renderer::utf8(text);
    ASSERT_EQ(inline_to_plain(utf8, labels), searching_renderer::render(text, labels)) << utf8;
  }
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(HostileMarkdown, LinkTextsNestAtMost32Levels) {
  const auto nested = [](std::size_t levels) { return repeated("[", levels) + "a" + repeated("](x)", levels); };
  EXPECT_EQ(markdown_to_plain(nested(32)), "a");
  EXPECT_EQ(markdown_to_plain(nested(33)), "[a](x)");
  const std::size_t deep = 200000;
  EXPECT_EQ(markdown_to_plain(nested(deep)), repeated("[", deep - 32) + "a" + repeated("](x)", deep - 32));
  EXPECT_EQ(render_suggestion_text(nested(deep), 2000), repeated("[", 2000));
  // Images do not recurse, so they go at any depth.
  EXPECT_EQ(markdown_to_plain(repeated("[", 40) + "a![b](y)" + repeated("](x)", 40)),
            repeated("[", 8) + "a" + repeated("](x)", 8));
}

TEST(HostileMarkdown, UnmatchedMarksStayAsWritten) {
  const std::size_t mebibyte = 1 << 20;
  for (const char* mark : {"[", "<", "(", "![", "](", "&", "a * ", " _a", "~a ", "<a "}) {
    SCOPED_TRACE(mark);
    const std::string text = repeated(mark, mebibyte / std::string_view(mark).size());
    EXPECT_EQ(markdown_to_plain(text), contracts::trim_web_whitespace(text));
    EXPECT_EQ(render_suggestion_text(text, 2000), contracts::cut_to_utf16(contracts::trim_web_whitespace(text), 2000));
  }
  // Links that each open one more parenthesis than they close.
  EXPECT_EQ(markdown_to_plain(repeated("[a](", 200000)), repeated("[a](", 200000));
  // Openers of one kind of emphasis and closers of another never meet.
  EXPECT_EQ(markdown_to_plain(repeated(" _a", 100000) + repeated(" a*", 100000)),
            (repeated(" _a", 100000) + repeated(" a*", 100000)).substr(1));
}

TEST(HostileMarkdown, BackquoteRunsOfEveryLength) {
  std::string text;
  for (std::size_t length = 1; length <= 2000; ++length) text += std::string(length, '`') + "x";
  EXPECT_EQ(markdown_to_plain(text), text);
  EXPECT_EQ(render_suggestion_text(text, 2000), contracts::cut_to_utf16(text, 2000));
  // Each run closes on the next run of its own length.
  std::string spans;
  for (std::size_t length = 1; length <= 2000; ++length) {
    spans += std::string(length, '`') + "a" + std::string(length, '`') + " ";
  }
  EXPECT_EQ(markdown_to_plain(spans), repeated("a ", 1999) + "a");
}

}  // namespace hostile_test
}  // namespace ai
