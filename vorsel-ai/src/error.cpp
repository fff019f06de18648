#include "ai/error.hpp"

#include <array>
#include <optional>

#include "json/parse.hpp"
#include "json_look.hpp"
#include "plain/chars.hpp"
#include "text.hpp"

namespace ai {

namespace {

constexpr std::array<std::string_view, 19> kNames = {
    "rateLimited", "quotaExceeded", "invalidKey", "permissionDenied", "timeout", "contentFiltered",
    "contextLengthExceeded", "unavailable", "network", "notFound", "badAnswer", "notSetUp", "keyMissing",
    "badBaseUrl", "notSaved", "keychain", "nothingToPolish", "noSuchGuide", "badLanguage"};

using look::first;
using look::is_string;
using look::member;
using look::string_at;

std::optional<json::Value> parsed(std::string_view body) {
  auto tree = json::parse_tree(body);
  if (!tree) return std::nullopt;
  return std::move(*tree);
}

bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

AiResult<std::string> openai_text(const json::Value& body) {
  const json::Value* choice = first(member(&body, "choices"));
  if (is_string(member(choice, "finish_reason"), "content_filter")) return AiError::contentFiltered;
  const json::Value* message = member(choice, "message");
  if (const auto* refusal = string_at(member(message, "refusal")); refusal && !refusal->empty()) {
    return AiError::contentFiltered;
  }
  const auto* content_text = string_at(member(message, "content"));
  const std::string content = content_text ? *content_text : std::string();
  // A reasoning model may open with its thoughts; the answer follows them.
  std::string_view answer = content;
  std::string_view look = content;
  while (!look.empty()) {
    std::size_t length = 0;
    if (!plain::is_white_space(plain::first_scalar(look, &length))) break;
    look.remove_prefix(length);
  }
  if (look.size() >= 7 && starts_with(look, "<think>")) {
    const auto close = look.find("</think>", 7);
    answer = close == std::string_view::npos ? std::string_view() : look.substr(close + 8);
  }
  if (text::trim(answer).empty()) return AiError::badAnswer;
  return std::string(answer);
}

AiResult<std::string> anthropic_text(const json::Value& body) {
  if (is_string(member(&body, "stop_reason"), "refusal")) return AiError::contentFiltered;
  const json::Value* content = member(&body, "content");
  if (!content || !content->is_array()) return AiError::badAnswer;
  for (const auto& block : *content) {
    if (!is_string(member(&block, "type"), "text")) continue;
    if (const auto* text = string_at(member(&block, "text"))) return *text;
    return AiError::badAnswer;
  }
  return AiError::badAnswer;
}

AiResult<std::string> gemini_text(const json::Value& body) {
  if (string_at(member(member(&body, "promptFeedback"), "blockReason"))) return AiError::contentFiltered;
  const json::Value* candidate = first(member(&body, "candidates"));
  const json::Value* parts = member(member(candidate, "content"), "parts");
  if (parts && parts->is_array()) {
    for (const auto& part : *parts) {
      const json::Value* thought = member(&part, "thought");
      if (thought && thought->is_boolean() && thought->get<bool>()) continue;
      if (const auto* text = string_at(member(&part, "text")); text && !text->empty()) return *text;
    }
  }
  if (const auto* reason = string_at(member(candidate, "finishReason"))) {
    for (std::string_view filtered : {"SPII", "SAFETY", "BLOCKLIST", "RECITATION", "IMAGE_SAFETY",
                                      "PROHIBITED_CONTENT"}) {
      if (*reason == filtered) return AiError::contentFiltered;
    }
  }
  return AiError::badAnswer;
}

struct ErrorTexts {
  std::string code;
  std::string message;
};

ErrorTexts error_texts(std::string_view body) {
  const auto tree = parsed(body);
  if (!tree) return {"", text::valid_utf8(body.substr(0, 4096))};
  const json::Value* error = member(&*tree, "error");
  if (const auto* bare = string_at(error)) return {"", *bare};
  static constexpr std::array<std::string_view, 3> kErrorCodes = {"code", "status", "type"};
  static constexpr std::array<std::string_view, 1> kTopCode = {"code"};
  ErrorTexts texts;
  const bool nested = error && error->is_object();
  const json::Value* holder = nested ? error : &*tree;
  const std::span<const std::string_view> codes = nested ? std::span<const std::string_view>(kErrorCodes)
                                                         : std::span<const std::string_view>(kTopCode);
  for (std::string_view key : codes) {
    if (const auto* code = string_at(member(holder, key))) {
      texts.code = *code;
      break;
    }
  }
  if (const auto* message = string_at(member(holder, "message"))) texts.message = *message;
  return texts;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (auto part : parts) {
    if (contains(text, part)) return true;
  }
  return false;
}
bool phrase(std::string_view text, std::initializer_list<std::string_view> words) {
  return phrase_in(text, std::span<const std::string_view>(words.begin(), words.size()));
}

std::optional<AiError> by_status(std::uint16_t status, std::string_view code) {
  switch (status) {
    case 401: return AiError::invalidKey;
    case 402: return AiError::quotaExceeded;
    case 403: return AiError::permissionDenied;
    case 408:
    case 504: return AiError::timeout;
    case 429:
      return contains_any(code, {"quota", "insufficient", "exceeded your current quota", "billing"})
                 ? AiError::quotaExceeded
                 : AiError::rateLimited;
    case 500:
    case 502:
    case 503:
    case 529: return AiError::unavailable;
    default: return std::nullopt;
  }
}

AiError by_words(std::uint16_t status, std::string_view t) {
  if (contains(t, "credit balance")) return AiError::quotaExceeded;
  if (contains(t, "resource_exhausted") || phrase(t, {"rate", "limit"}) || phrase(t, {"too", "many", "requests"}) ||
      contains_any(t, {"request per minute", "requests per minute", "request per day", "requests per day"})) {
    return contains(t, "quota") ? AiError::quotaExceeded : AiError::rateLimited;
  }
  if (contains(t, "unauthenticated") || phrase(t, {"incorrect", "api", "key"}) || phrase(t, {"invalid", "api", "key"}) ||
      phrase(t, {"api", "key", "not", "valid"}) || contains(t, "authentication_error")) {
    return AiError::invalidKey;
  }
  if (contains(t, "permission")) return AiError::permissionDenied;
  if (phrase(t, {"context", "length"}) || phrase(t, {"maximum", "context"}) ||
      phrase(t, {"prompt", "is", "too", "long"}) || phrase(t, {"reduce", "your", "prompt"})) {
    return AiError::contextLengthExceeded;
  }
  if (phrase(t, {"content", "filter"}) || contains_any(t, {"safety", "blocked", "content_policy"})) {
    return AiError::contentFiltered;
  }
  if (contains(t, "overloaded") || phrase(t, {"service", "unavailable"}) ||
      phrase(t, {"internal", "server", "error"}) || contains(t, "unavailable")) {
    return AiError::unavailable;
  }
  if (phrase(t, {"fetch", "failed"}) ||
      contains_any(t, {"econnrefused", "enotfound", "deadline_exceeded", "timeout", "aborted", "network"})) {
    return AiError::network;
  }
  return status == 404 ? AiError::notFound : AiError::badAnswer;
}

}  // namespace

std::string_view name_of(AiError error) { return kNames[static_cast<std::size_t>(error)]; }

AiResult<std::string> read_answer_text(Family family, std::string_view body) {
  const auto tree = parsed(body);
  if (!tree) return AiError::badAnswer;
  switch (family) {
    case Family::openAi: return openai_text(*tree);
    case Family::anthropic: return anthropic_text(*tree);
    case Family::gemini: return gemini_text(*tree);
  }
  return AiError::badAnswer;
}

AiError classify_provider_error(std::uint16_t status, std::string_view body) {
  const ErrorTexts texts = error_texts(body);
  const std::string code = text::lower(texts.code);
  if (auto decided = by_status(status, code)) return *decided;
  return by_words(status, code + " " + text::lower(texts.message));
}

bool words_follow(std::string_view text, std::span<const std::string_view> words) {
  if (words.empty()) return true;
  const std::string_view word = words.front();
  const auto rest = words.subspan(1);
  if (starts_with(text, word) && words_follow(text.substr(word.size()), rest)) return true;
  if (text.empty()) return false;
  std::size_t length = 0;
  plain::first_scalar(text, &length);
  const std::string_view after = text.substr(length);
  return starts_with(after, word) && words_follow(after.substr(word.size()), rest);
}

bool phrase_in(std::string_view text, std::span<const std::string_view> words) {
  if (words.empty()) return true;
  const std::string_view head = words.front();
  for (auto at = text.find(head); at != std::string_view::npos; at = text.find(head, at + 1)) {
    if (words_follow(text.substr(at + head.size()), words.subspan(1))) return true;
  }
  return false;
}

}  // namespace ai
