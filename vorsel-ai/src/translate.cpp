#include "ai/translate.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "ai/answer.hpp"
#include "ai/plain.hpp"
#include "json/print.hpp"
#include "text.hpp"

namespace ai {
namespace {

constexpr std::size_t kLanguageScalars = 40;
constexpr std::uint64_t kSentCap = 2000;

constexpr std::string_view kInstructionOpening = "You translate a step-by-step guide for a piece of software into ";
constexpr std::string_view kInstructionMiddle =
    ". You are given a JSON object whose values are the guide's texts. Answer with one JSON object with exactly the "
    "same keys, each value the text translated into ";
constexpr std::string_view kInstructionClosing =
    ", and nothing else. Keep each text's meaning, tone and length, and keep its line breaks. Do not translate web "
    "addresses, email addresses, file names, keyboard shortcuts or numbers. ";
constexpr std::string_view kKeepNames =
    "Words that name a button, menu, tab, field or other control on the screen, such as the words after Click, "
    "Choose, Select, Open or Type into, stay exactly as written: the screenshots show them in the original language. "
    "Put such a name in quotation marks of the target language when the sentence needs it.";
constexpr std::string_view kTranslateNames = "Translate the names of buttons, menus and other controls too.";

bool is_language_character(UChar32 c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  if (c == ' ' || c == '(' || c == ')' || c == '-') return true;
  return c >= 0xAA && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

bool is_blank(std::string_view text) { return text::trim(text).empty(); }

}  // namespace

AiResult<std::string> tidy_target_language(std::string_view language) {
  const std::string valid = text::valid_utf8(language);
  std::string tidy;
  std::string piece;
  std::size_t scalars = 0;
  bool refused = false;
  const auto end_piece = [&] {
    if (piece.empty()) return;
    if (!tidy.empty()) {
      tidy += ' ';
      ++scalars;
    }
    tidy += piece;
    piece.clear();
  };
  std::int32_t at = 0;
  const auto length = static_cast<std::int32_t>(valid.size());
  while (at < length) {
    const std::int32_t start = at;
    UChar32 c;
    U8_NEXT(valid.data(), at, length, c);
    if (u_isUWhiteSpace(c)) {
      end_piece();
      continue;
    }
    if (!is_language_character(c)) refused = true;
    piece.append(valid, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
    ++scalars;
  }
  end_piece();
  // A valid_utf8 replacement character is no letter, so bad bytes refuse too.
  if (refused || tidy.empty() || scalars > kLanguageScalars) return AiError::badLanguage;
  return tidy;
}

std::vector<GuideText> texts_to_translate(std::span<const GuideText> texts) {
  std::vector<GuideText> sent;
  for (const GuideText& text : texts) {
    if (is_blank(text.text)) continue;
    sent.push_back({text.key, take_utf16_prefix(text.text, kSentCap)});
  }
  return sent;
}

AskPrompt translate_instruction(std::span<const GuideText> batch, std::string_view language, bool keep_names) {
  AskPrompt prompt;
  prompt.system.reserve(1024);
  prompt.system += kInstructionOpening;
  prompt.system += language;
  prompt.system += kInstructionMiddle;
  prompt.system += language;
  prompt.system += kInstructionClosing;
  prompt.system += keep_names ? kKeepNames : kTranslateNames;
  json::Value texts = json::Value::object();
  for (const GuideText& text : batch) texts[text.key] = text.text;
  prompt.user = json::stored_text(texts);
  return prompt;
}

AiResult<TextsByKey> read_translated_batch(std::string_view answer, std::span<const GuideText> batch) {
  const auto value = read_answer_json(answer);
  if (!value || !value->is_object()) return AiError::badAnswer;
  TextsByKey translated;
  for (const GuideText& text : batch) {
    const auto found = value->find(text.key);
    if (found == value->end() || !found->is_string()) continue;
    const std::string_view trimmed = text::trim(found->get_ref<const std::string&>());
    if (trimmed.empty()) continue;
    const std::uint64_t cap = 2 * text::scalar_count(text.text) + 200;
    translated[text.key] = take_utf16_prefix(trimmed, cap);
  }
  return translated;
}

TextsByKey merge_translations(std::span<const GuideText> collected, const TextsByKey& translations) {
  TextsByKey merged;
  for (const GuideText& text : collected) {
    const auto found = translations.find(text.key);
    merged[text.key] = found == translations.end() ? text.text : found->second;
  }
  return merged;
}

}  // namespace ai
