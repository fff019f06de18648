#include "masking/text/lookalike.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "recorder/wording/masking/text/chars.hpp"

namespace recorder::masking::pii {

namespace {

constexpr char32_t kFirst = 0x0391;
constexpr std::size_t kTableSize = 200;  // U+0391 to U+0458

constexpr std::pair<char32_t, char> kLookalikes[] = {
    {0x0391, 'A'}, {0x0392, 'B'}, {0x0395, 'E'}, {0x0396, 'Z'}, {0x0397, 'H'}, {0x0399, 'I'}, {0x039A, 'K'},
    {0x039C, 'M'}, {0x039D, 'N'}, {0x039F, 'O'}, {0x03A1, 'P'}, {0x03A4, 'T'}, {0x03A5, 'Y'}, {0x03A7, 'X'},
    {0x03BD, 'v'}, {0x03BF, 'o'}, {0x0405, 'S'}, {0x0406, 'I'}, {0x0408, 'J'}, {0x0410, 'A'}, {0x0412, 'B'},
    {0x0415, 'E'}, {0x041A, 'K'}, {0x041C, 'M'}, {0x041D, 'H'}, {0x041E, 'O'}, {0x0420, 'P'}, {0x0421, 'C'},
    {0x0422, 'T'}, {0x0425, 'X'}, {0x0430, 'a'}, {0x0435, 'e'}, {0x043A, 'k'}, {0x043E, 'o'}, {0x0440, 'p'},
    {0x0441, 'c'}, {0x0443, 'y'}, {0x0445, 'x'}, {0x0455, 's'}, {0x0456, 'i'}, {0x0458, 'j'},
};

constexpr std::array<std::int32_t, kTableSize> make_table() {
  std::array<std::int32_t, kTableSize> table{};
  for (auto& entry : table) entry = -1;
  for (auto [from, to] : kLookalikes) table[from - kFirst] = static_cast<std::int32_t>(to);
  return table;
}

constexpr std::array<std::int32_t, kTableSize> kTable = make_table();

// The plain form of a punctuation or space character: an ASCII text of up
// to two bytes (empty for a character left out), or none when the character
// stands as it is.
std::optional<std::string_view> plain_punctuation(char32_t c, char32_t previous, char32_t next) {
  if (c >= 0xFF01 && c <= 0xFF5E) {
    static constexpr auto kWide = [] {
      std::array<char, 0x5E> table{};
      for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<char>(0x21 + i);
      return table;
    }();
    const std::size_t index = c - 0xFF01;
    const std::string_view one(&kWide[index], 1);
    // "12 bis，rue": the wide comma's own width was the space after it.
    const bool spaced = (c == 0xFF0C || c == 0xFF1A || c == 0xFF1B) && next != 0 && !is_white_space(next);
    if (!spaced) return one;
    static constexpr std::string_view kSpaced[] = {", ", ": ", "; "};
    return kSpaced[c == 0xFF0C ? 0 : c == 0xFF1A ? 1 : 2];
  }
  switch (c) {
    case 0x3001:  // ideographic comma
      return next != 0 && !is_white_space(next) ? std::string_view(", ") : std::string_view(",");
    case 0x3002:  // ideographic full stop
    case 0x2024:  // one-dot leader
    case 0xFE52:  // small full stop
      return ".";
    case 0x00A0:
    case 0x2000:
    case 0x2001:
    case 0x2002:
    case 0x2003:
    case 0x2004:
    case 0x2005:
    case 0x2006:
    case 0x2007:
    case 0x2008:
    case 0x2009:
    case 0x200A:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return " ";
    case 0x200B:
    case 0x200C:
    case 0x200D:
    case 0x2060:
    case 0xFEFF:
      return "";
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2015:
    case 0x2212:
    case 0xFE63:
      return "-";
    case 0x2018:
    case 0x2019:
    case 0x201B:
    case 0x2032:
    case 0x02BC:
      return "'";
    case 0x201C:
    case 0x201D:
    case 0x201F:
    case 0x2033:
      return "\"";
    case 0x2044:
    case 0x2215:
      return "/";
    default:
      break;
  }
  // "n°", "N˚" and "n®" are the ordinal "nº" as a reader or a keyboard
  // gives it.
  if ((c == 0x00B0 || c == 0x02DA || c == 0x00AE) && (previous == U'n' || previous == U'N')) return "\u00BA";
  return std::nullopt;
}

// The dotless ı, which the Latin model gives for an i in small or crisp
// text ("Basıc", "…efkı…"); no text the detectors look for holds one.
constexpr char32_t kDotlessI = 0x0131;

// The Latin letter a character is read for: a look-alike's, or the i of a
// dotless ı.
std::optional<char32_t> latin_read_for(char32_t c) {
  if (c == kDotlessI) return U'i';
  return lookalike_latin(c);
}

bool folds(char32_t c, char32_t previous) {
  return c >= 0x80 && (latin_read_for(c) || plain_punctuation(c, previous, U' '));
}

}  // namespace

std::optional<char32_t> lookalike_latin(char32_t c) {
  const std::uint32_t index = static_cast<std::uint32_t>(c) - static_cast<std::uint32_t>(kFirst);
  if (index >= kTableSize || kTable[index] < 0) return std::nullopt;
  return static_cast<char32_t>(kTable[index]);
}

std::optional<FoldedText> fold_lookalike_letters(std::string_view text) {
  // Every look-alike is a two-byte letter; a text without lead bytes of
  // that range is left alone without decoding it.
  std::size_t first = text.size();
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      ++at;
      continue;
    }
    std::size_t after = at;
    if (lookalike_latin(char_at(text, at, &after))) {
      first = at;
      break;
    }
    at = after;
  }
  if (first == text.size()) return std::nullopt;

  FoldedText folded;
  folded.text.reserve(text.size());
  folded.source_offsets.reserve(text.size() + 1);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t after = at;
    const char32_t c = char_at(text, at, &after);
    if (auto latin = lookalike_latin(c)) {
      folded.text.push_back(static_cast<char>(*latin));
      folded.source_offsets.push_back(at);
    } else {
      // Copied as it stands, so a byte that is not UTF-8 stays one byte.
      for (std::size_t i = at; i < after; ++i) {
        folded.text.push_back(text[i]);
        folded.source_offsets.push_back(at);
      }
    }
    at = after;
  }
  folded.source_offsets.push_back(text.size());
  return folded;
}

std::optional<FoldedText> fold_for_detectors(std::string_view text) {
  std::size_t first = text.size();
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    std::size_t after = at;
    const char32_t previous = at > 0 ? static_cast<unsigned char>(text[at - 1]) : 0;
    if (folds(char_at(text, at, &after), previous)) {
      first = at;
      break;
    }
    at = after;
  }
  if (first == text.size()) return std::nullopt;

  FoldedText folded;
  folded.text.reserve(text.size() + 8);
  folded.source_offsets.reserve(text.size() + 9);
  folded.text.append(text.substr(0, first));
  for (std::size_t i = 0; i < first; ++i) folded.source_offsets.push_back(i);
  // Only an ASCII n before a degree sign matters, so a byte will do.
  char32_t previous = first > 0 ? static_cast<unsigned char>(text[first - 1]) : 0;
  for (std::size_t at = first; at < text.size();) {
    std::size_t after = at;
    const char32_t c = char_at(text, at, &after);
    const char32_t next = after < text.size() ? char_at(text, after) : 0;
    std::optional<std::string_view> plain;
    if (auto latin = latin_read_for(c)) {
      folded.text.push_back(static_cast<char>(*latin));
      folded.source_offsets.push_back(at);
    } else if (c >= 0x80 && (plain = plain_punctuation(c, previous, next))) {
      // A space added after a wide comma belongs to what follows it, so
      // a span that ends at the comma ends after the wide character.
      const std::size_t own = plain->size() == 2 && (*plain)[1] == ' ' ? 1 : plain->size();
      for (std::size_t i = 0; i < plain->size(); ++i) {
        folded.text.push_back((*plain)[i]);
        folded.source_offsets.push_back(i < own ? at : after);
      }
    } else {
      for (std::size_t i = at; i < after; ++i) {
        folded.text.push_back(text[i]);
        folded.source_offsets.push_back(at);
      }
    }
    previous = c;
    at = after;
  }
  folded.source_offsets.push_back(text.size());
  return folded;
}

}  // namespace recorder::masking::pii
