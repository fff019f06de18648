// The script a line is read in: when the fast Latin reading is read again
// in Cyrillic or with the full Latin reader, which reading wins, and the
// parts of a line that mixes scripts.

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "capture/ocr/engine/engine.hpp"
#include "recorder/wording/capture/text/lookalikes.hpp"

namespace recorder::capture::ocr::engine {

// ------------------------------------------------------------ script choice

bool needs_retry(const LineReading& latin) { return latin.confidence < 0.9f || latin.gap > 1.5; }

namespace {

// The letters the Latin reader gives for Cyrillic ones: the shared shapes
// (А В Е К М Н О Р С Т Х у), and what the others come out as (Л as "JI",
// И and П as "u" and "n", Ы as "bI", Г as "r", Я as "R", Ж as "X").
bool cyrillic_lookalike_letter(char c) {
  return std::string_view("ABCEHIJKMNOPRTUWXYabcegikmnopruwxy").find(c) != std::string_view::npos;
}

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower(char c) { return c >= 'a' && c <= 'z'; }

std::string reading_text(const LineReading& reading) {
  std::string text;
  for (const DecodedChar& c : reading.chars) text += c.text;
  return text;
}

// The words of a text: runs of anything but spaces, with the punctuation
// round them left on.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < text.size();) {
    while (at < text.size() && text[at] == ' ') ++at;
    const std::size_t start = at;
    while (at < text.size() && text[at] != ' ') ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

struct WordShape {
  std::size_t letters = 0;
  bool only_lookalikes = true;  // every letter one the Latin reader gives for a Cyrillic one
  bool cue = false;             // a shape Latin words do not have
};

// What a letter beyond ASCII in a Latin reading stands for: 'A' or 'a' a
// capital or small look-alike (the Greek Φ, Λ and π and the dotless ı the
// Latin reader gives for Ф, Л, п and strokes of и and ш), kCyrillicLetter
// a Cyrillic letter itself (its character list holds a few, И, Й, Я, З, П,
// г), 0 anything else.
constexpr char kCyrillicLetter = 1;
char stands_for(UChar32 c) {
  if (c >= 0x400 && c <= 0x4FF) return kCyrillicLetter;
  if (c == 0x3A6 || c == 0x39B) return 'A';
  if (c == 0x3C0 || c == 0x131) return 'a';
  return 0;
}

WordShape shape_of(std::string_view word) {
  WordShape shape;
  char previous = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(word.data());
  const auto length = static_cast<std::int32_t>(word.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 code;
    U8_NEXT(bytes, at, length, code);
    char c = code >= 0 && code < 0x80 ? static_cast<char>(code) : stands_for(code);
    if (c == kCyrillicLetter) {  // a Cyrillic letter read as one is the surest sign
      ++shape.letters;
      shape.cue = true;
      previous = 0;
      continue;
    }
    if (c == 0 && code >= 0x80) {
      shape.only_lookalikes = false;  // a letter the look-alikes never give
      previous = 0;
      continue;
    }
    if (!ascii_letter(c)) {
      previous = 0;
      continue;
    }
    ++shape.letters;
    if (!cyrillic_lookalike_letter(c)) shape.only_lookalikes = false;
    // A capital after a small letter inside a word ("MockBa"), or the
    // pairs Л and Ы and Ю break into ("JIeHa", "bIcTpo", "IOpnn").
    if (previous != 0 && ascii_lower(previous) && ascii_upper(c)) shape.cue = true;
    if ((previous == 'J' && c == 'I') || (previous == 'b' && c == 'I') || (previous == 'I' && c == 'O')) {
      shape.cue = true;
    }
    previous = c;
  }
  return shape;
}

}  // namespace

bool reads_as_lookalikes(const LineReading& latin, bool cyrillic_likely) {
  std::size_t words = 0, lookalike_words = 0;
  // Kept for the loop: the words are views into it.
  const std::string text = reading_text(latin);
  for (std::string_view word : words_of(text)) {
    const WordShape shape = shape_of(word);
    if (shape.letters >= 2) ++words;
    if (!shape.only_lookalikes) continue;
    if (shape.letters >= 3 && shape.cue) return true;
    if (shape.letters >= 2) ++lookalike_words;
  }
  // Where Cyrillic is likely, a line most of whose words could be
  // look-alike readings; a Latin sentence has few ("Open" in "Open the
  // report folder").
  return cyrillic_likely && lookalike_words > 0 && lookalike_words * 5 >= words * 3;
}

bool wants_cyrillic_reading(const LineReading& latin, bool cyrillic_likely) {
  return needs_retry(latin) || reads_as_lookalikes(latin, cyrillic_likely);
}

bool cyrillic_wins(const LineReading& latin, const LineReading& cyrillic, bool cyrillic_likely) {
  std::vector<std::string_view> texts;
  for (const DecodedChar& c : cyrillic.chars) texts.push_back(c.text);
  if (!text::has_distinct_cyrillic(texts)) return false;
  auto count = [](const LineReading& r) {
    return std::count_if(r.chars.begin(), r.chars.end(), [](const DecodedChar& c) { return non_blank(c.text); });
  };
  const auto nL = count(latin), nC = count(cyrillic);
  if (nC > nL || (nC == nL && cyrillic.confidence > latin.confidence)) return true;
  // The Latin reader breaks some Cyrillic letters into two (Ы into "bI"),
  // so a look-alike reading is longer than the true one; a sure enough
  // Cyrillic reading not much shorter replaces it.
  return reads_as_lookalikes(latin, cyrillic_likely) && nC * 4 >= nL * 3 && cyrillic.confidence >= 0.5f;
}

namespace {

// Whether a word the secret rules look for in names stands before a ":" or
// "=" of the text, in any case.
bool names_a_secret(std::string_view text) {
  const std::size_t separator = text.find_first_of(":=");
  if (separator == std::string_view::npos) return false;
  std::string name(text.substr(0, separator));
  for (char& c : name) c = ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
  constexpr std::string_view kWords[] = {"key", "secret", "token", "passw", "pwd"};
  return std::any_of(std::begin(kWords), std::end(kWords),
                     [&](std::string_view word) { return name.find(word) != std::string::npos; });
}

}  // namespace

namespace {

// What the fast reader makes of a letter it lacks, or of words it ran
// together, somewhere in the text.
bool full_latin_cue(std::string_view text) {
  bool cue = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // "straBe" for "straße", "n?" for "nº": a capital B between small
    // letters, a question mark glued to a letter.
    if (c == 'B' && i > 0 && i + 1 < text.size() && ascii_lower(text[i - 1]) && ascii_lower(text[i + 1])) cue = true;
    if (c == '?' && i > 0 && ascii_letter(text[i - 1]) && i + 1 < text.size() && text[i + 1] != ' ') cue = true;
    // Words run together where the reader dropped a space: "BakerStreet",
    // "221Baker", "Mayor5".
    if (i > 0 && ascii_lower(text[i - 1]) && ascii_upper(c) && i + 1 < text.size() && ascii_lower(text[i + 1])) {
      cue = true;
    }
    const bool digit = c >= '0' && c <= '9', digit_before = i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9';
    if (i > 0 && ((digit_before && ascii_upper(c)) || (ascii_lower(text[i - 1]) && digit))) cue = true;
  }
  return cue;
}

}  // namespace

bool wants_full_latin_reading(const LineReading& fast) {
  const std::string text = reading_text(fast);
  const bool letters = std::any_of(text.begin(), text.end(), ascii_letter);
  const bool cue = full_latin_cue(text);
  // Only lines that can hold a personal item pay for the second reading:
  // a number (streets, accounts, phones, keys), an "@", or a secret's name
  // given a value, whose value needs no digit ("api key: …", where
  // "apikey:" is no name the secret rules take).
  const bool item_marks =
      std::any_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '@'; }) ||
      names_a_secret(text);
  if (!letters || !item_marks) return false;
  return cue || fast.confidence < 0.9f || fast.lowest < 0.6f;
}

bool full_latin_wins(const LineReading& fast, const LineReading& full, std::span<const std::string> fast_list) {
  auto count = [](const LineReading& r) {
    return std::count_if(r.chars.begin(), r.chars.end(), [](const DecodedChar& c) { return non_blank(c.text); });
  };
  const auto nF = count(fast), nT = count(full);
  if (nT == 0 || full.confidence < 0.6f) return false;
  // The same characters with the spaces between words the fast reader
  // dropped.
  auto non_blank_text = [](const LineReading& r) {
    std::string out;
    for (const DecodedChar& c : r.chars) {
      if (non_blank(c.text)) out += c.text;
    }
    return out;
  };
  // The breaks between words: a part cut from a line may begin or end
  // with the space before or after it, which parts no words.
  auto breaks = [](const LineReading& r) {
    std::size_t found = 0;
    bool word = false, blank_after_word = false;
    for (const DecodedChar& c : r.chars) {
      if (!non_blank(c.text)) {
        blank_after_word = word;
        continue;
      }
      if (blank_after_word) ++found;
      word = true;
      blank_after_word = false;
    }
    return found;
  };
  if (non_blank_text(full) == non_blank_text(fast) && breaks(full) > breaks(fast)) return true;
  // About as long as the fast reading: the same line, read better.
  if (nT * 4 < nF * 3 || nT * 3 > nF * 4 + 3) return false;
  // A letter the fast reader cannot give at all.
  return std::any_of(full.chars.begin(), full.chars.end(), [&](const DecodedChar& c) {
    return non_blank(c.text) && std::find(fast_list.begin(), fast_list.end(), c.text) == fast_list.end();
  });
}

std::vector<LinePart> full_latin_parts(const LineReading& fast, const Box& crop) {
  if (!wants_full_latin_reading(fast)) return {};
  const std::uint32_t own = resized_width(crop.width, crop.height);
  const LinePart whole{crop, 0, own};
  // The words: runs of non-blank characters.
  struct Word {
    std::uint64_t start = 0, end = 0;
    bool wanted = false;
  };
  std::vector<Word> words;
  for (std::size_t i = 0; i < fast.chars.size();) {
    if (!non_blank(fast.chars[i].text)) {
      ++i;
      continue;
    }
    std::string text;
    float lowest = 1, sum = 0;
    std::size_t n = 0;
    Word word{fast.chars[i].start, fast.chars[i].end, false};
    for (; i < fast.chars.size() && non_blank(fast.chars[i].text); ++i, ++n) {
      text += fast.chars[i].text;
      lowest = std::min(lowest, fast.chars[i].sure);
      sum += fast.chars[i].sure;
      word.end = std::max(word.end, fast.chars[i].end);
    }
    word.wanted = full_latin_cue(text) || lowest < 0.6f || sum < 0.9f * static_cast<float>(n);
    words.push_back(word);
  }
  // A reader that does not say how sure each character is: the line.
  if (std::none_of(words.begin(), words.end(), [](const Word& w) { return w.wanted; })) return {whole};
  std::vector<LinePart> parts;
  const double per_column = crop.width / own;
  for (std::size_t k = 0; k < words.size();) {
    if (!words[k].wanted) {
      ++k;
      continue;
    }
    // The wanted word, the word before it and the words after it up to one
    // past the last wanted word in a row.
    const std::size_t first = k == 0 ? 0 : k - 1;
    std::size_t last = std::min(words.size() - 1, k + 1);
    while (last + 1 < words.size() && (words[last].wanted || words[last + 1].wanted)) ++last;
    const std::uint64_t start = first == 0 ? 0 : (words[first - 1].end + words[first].start) / 2;
    const std::uint64_t end = last + 1 == words.size() ? own : (words[last].end + words[last + 1].start) / 2;
    if (!parts.empty() && parts.back().end >= start) {
      parts.back().end = end;
    } else {
      parts.push_back({Box{}, start, end});
    }
    k = last + 1;
  }
  std::uint64_t covered = 0;
  for (LinePart& part : parts) {
    covered += part.end - part.start;
    part.crop = Box{crop.x + static_cast<double>(part.start) * per_column, crop.y,
                    static_cast<double>(part.end - part.start) * per_column, crop.height};
  }
  if (static_cast<double>(covered) > kWholeLineShare * own) return {whole};
  return parts;
}

// --------------------------------------------------------------- line parts

namespace {

bool in_part(const DecodedChar& c, const LinePart& part) {
  const std::uint64_t middle = (c.start + c.end) / 2;
  return middle >= part.start && middle < part.end;
}

}  // namespace

LineReading part_reading(const LineReading& line, const LinePart& part) {
  LineReading out;
  for (const DecodedChar& c : line.chars) {
    if (in_part(c, part)) out.chars.push_back(c);
  }
  out.confidence = line.confidence;
  out.lowest = line.lowest;
  return out;
}

void splice_part(LineReading& line, const Box& line_crop, const LinePart& part, const LineReading& read) {
  static const std::string space = " ";
  const double per_line_column = line_crop.width / resized_width(line_crop.width, line_crop.height);
  const double per_part_column = part.crop.width / resized_width(part.crop.width, part.crop.height);
  auto to_line = [&](std::uint64_t column) {
    const double x = part.crop.x + static_cast<double>(column) * per_part_column;
    const double at = std::round((x - line_crop.x) / per_line_column);
    return std::clamp(static_cast<std::uint64_t>(std::max(at, 0.0)), part.start, part.end);
  };
  std::vector<DecodedChar> placed;
  for (const DecodedChar& c : read.chars) {
    if (placed.empty() && !non_blank(c.text)) continue;  // the part's own leading space
    placed.push_back({c.text, to_line(c.start), std::max(to_line(c.end), to_line(c.start))});
  }
  while (!placed.empty() && !non_blank(placed.back().text)) placed.pop_back();

  std::vector<DecodedChar> out;
  out.reserve(line.chars.size() + placed.size() + 2);
  auto i = line.chars.begin();
  for (; i != line.chars.end() && !in_part(*i, part) && (i->start + i->end) / 2 < part.start; ++i) out.push_back(*i);
  while (i != line.chars.end() && in_part(*i, part)) ++i;
  // A word of the part before, then this part's first word: a space between.
  if (!placed.empty() && !out.empty() && non_blank(out.back().text)) {
    out.push_back({space, out.back().end, std::max(out.back().end, placed.front().start)});
  }
  out.insert(out.end(), placed.begin(), placed.end());
  if (!placed.empty() && i != line.chars.end() && non_blank(i->text)) {
    out.push_back({space, placed.back().end, std::max(placed.back().end, i->start)});
  }
  out.insert(out.end(), i, line.chars.end());
  line.chars = std::move(out);
}

PartScript part_script(const LineReading& part, bool cyrillic_likely) {
  if (reads_as_lookalikes(part, false)) return PartScript::lookalike;
  const std::string text = reading_text(part);
  std::size_t lookalike_words = 0;
  bool latin = false;
  for (std::string_view word : words_of(text)) {
    const WordShape shape = shape_of(word);
    if (shape.letters < 2) continue;
    if (shape.only_lookalikes) ++lookalike_words;
    latin = latin || !shape.only_lookalikes;
  }
  // Where Cyrillic is likely, most words in look-alike letters, two at
  // least: a part of one short word ("cerrar", "on") is too little to go on.
  if (cyrillic_likely && lookalike_words >= 2 && reads_as_lookalikes(part, true)) return PartScript::lookalike;
  return latin ? PartScript::latin : PartScript::neither;
}

bool mixes_scripts(const LineReading& latin, std::span<const LinePart> parts, bool cyrillic_likely) {
  if (parts.size() < 2) return false;
  bool plain = false, lookalike = false;
  for (const LinePart& part : parts) {
    const PartScript script = part_script(part_reading(latin, part), cyrillic_likely);
    plain = plain || script == PartScript::latin;
    lookalike = lookalike || script == PartScript::lookalike;
  }
  return plain && lookalike;
}

}  // namespace recorder::capture::ocr::engine
