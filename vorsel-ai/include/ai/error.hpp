#pragma once

// The one vocabulary in which every AI operation fails, and the two readers
// that turn a provider's answer into text or one of its kinds. Both readers
// are pure: nothing of the provider's own words is kept or logged.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace ai {

enum class AiError {
  rateLimited, quotaExceeded, invalidKey, permissionDenied, timeout, contentFiltered, contextLengthExceeded,
  unavailable, network, notFound, badAnswer, notSetUp, keyMissing, badBaseUrl, notSaved, keychain,
  nothingToPolish, noSuchGuide, badLanguage,
};
// The kind's name, as the pages receive it.
std::string_view name_of(AiError error);

template <class T>
using AiResult = platform::Result<T, AiError>;

// The three wire forms: OpenAI-style chat completions (also local and
// custom services), Anthropic messages, Gemini generate content.
enum class Family { openAi, anthropic, gemini };

// The model's text in a 2xx answer body, or contentFiltered or badAnswer.
AiResult<std::string> read_answer_text(Family family, std::string_view body);

// The kind a failed answer (any status outside 200 to 299) is shown as,
// from its status and the words of its error body.
AiError classify_provider_error(std::uint16_t status, std::string_view body);

// Whether `words` stand in `text` one after another, each directly behind
// the last or after exactly one character (so "rate limit", "rate_limit"
// and "ratelimit" all hold "rate", "limit"). words_follow anchors the first
// word at the start; phrase_in tries every occurrence of it.
bool words_follow(std::string_view text, std::span<const std::string_view> words);
bool phrase_in(std::string_view text, std::span<const std::string_view> words);

}  // namespace ai
