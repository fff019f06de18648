#pragma once

// Guide translation on the model's side: the check of the target language,
// the texts that are sent and their batches, the instruction of a batch,
// the reading of its answer and the merge of what came back. Pure: the
// command around it reads the guide, asks and writes the copy.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/error.hpp"
#include "ai/wire.hpp"

namespace ai {

// One translatable text of a guide under the key that says where it is.
struct GuideText {
  std::string key;
  std::string text;
  bool operator==(const GuideText&) const = default;
};

// Text key to text.
using TextsByKey = std::map<std::string, std::string>;

inline constexpr std::size_t kTranslateBatch = 40;

// The language name with its white space made single spaces and trimmed;
// badLanguage when that is empty, over 40 characters, or holds anything but
// ASCII letters, spaces, "(", ")", "-" and alphabetic letters from U+00AA.
AiResult<std::string> tidy_target_language(std::string_view language);

// The texts that are not blank, each cut to 2000 UTF-16 code units, in
// their order.
std::vector<GuideText> texts_to_translate(std::span<const GuideText> texts);

// The two messages of one batch; the system message is the same for every
// batch of a translation.
AskPrompt translate_instruction(std::span<const GuideText> batch, std::string_view language, bool keep_names);

// The usable translations of one answer, by key, or badAnswer when the
// answer holds no JSON object. Keys not in the batch are ignored; a value
// that is not a string or is blank gives none.
AiResult<TextsByKey> read_translated_batch(std::string_view answer, std::span<const GuideText> batch);

// Every collected text, translated where a translation came back.
TextsByKey merge_translations(std::span<const GuideText> collected, const TextsByKey& translations);

}  // namespace ai
