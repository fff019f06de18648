// Reading providers' answers and classifying their failures: pure functions
// of the bytes, one table each.

#include "ai/error.hpp"

#include <gtest/gtest.h>

#include <array>

#include "testkit/case_name.hpp"

namespace ai {
namespace error_test {

struct AnswerCase {
  const char* what;
  Family family;
  std::string body;
  // Empty: the kind below is the answer.
  std::optional<std::string> text;
  AiError kind = AiError::badAnswer;
};

class AnswerText : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerText, GivesTheTextOrTheKind) {
  const auto& c = GetParam();
  const auto answer = read_answer_text(c.family, c.body);
  if (c.text) {
    ASSERT_TRUE(answer.ok()) << name_of(answer.error());
    EXPECT_EQ(*answer, *c.text);
  } else {
    ASSERT_FALSE(answer.ok()) << *answer;
    EXPECT_EQ(name_of(answer.error()), name_of(c.kind));
  }
}

std::string openai(const std::string& message, const std::string& choice_extra = "") {
  return R"({"choices":[{"message":)" + message + choice_extra + "}]}";
}

INSTANTIATE_TEST_SUITE_P(
    Families, AnswerText,
    ::testing::Values(
        AnswerCase{"openai content", Family::openAi, openai(R"({"content":"  {\"a\":1} "})"), "  {\"a\":1} "},
        AnswerCase{"openai reasoning block then json", Family::openAi,
                   openai(R"({"content":" \n<think>hmm</think> {\"a\":1}"})"), " {\"a\":1}"},
        AnswerCase{"openai unclosed reasoning block", Family::openAi, openai(R"({"content":"<think>{\"a\":1}"})"),
                   std::nullopt},
        AnswerCase{"openai think in the middle stays", Family::openAi,
                   openai(R"({"content":"x <think>y</think> z"})"), "x <think>y</think> z"},
        AnswerCase{"openai white space only", Family::openAi, openai(R"({"content":" \n\t"})"), std::nullopt},
        AnswerCase{"openai null content", Family::openAi, openai(R"({"content":null})"), std::nullopt},
        AnswerCase{"openai missing content", Family::openAi, openai("{}"), std::nullopt},
        AnswerCase{"openai no choices", Family::openAi, R"({"choices":[]})", std::nullopt},
        AnswerCase{"openai refusal beats content", Family::openAi, openai(R"({"content":"x","refusal":"no"})"),
                   std::nullopt, AiError::contentFiltered},
        AnswerCase{"openai empty refusal is none", Family::openAi, openai(R"({"content":"x","refusal":""})"), "x"},
        AnswerCase{"openai content filter wins", Family::openAi,
                   openai(R"({"content":"x"})", R"(,"finish_reason":"content_filter")"), std::nullopt,
                   AiError::contentFiltered},
        AnswerCase{"a page from a proxy", Family::openAi, "<html>Bad gateway</html>", std::nullopt},
        AnswerCase{"an empty body", Family::gemini, "", std::nullopt},
        AnswerCase{"anthropic first text block", Family::anthropic,
                   R"({"content":[{"type":"thinking","thinking":"t"},{"type":"text","text":"one"},{"type":"text","text":"two"}]})",
                   "one"},
        AnswerCase{"anthropic empty text is an answer", Family::anthropic,
                   R"({"content":[{"type":"text","text":""}]})", ""},
        AnswerCase{"anthropic refusal", Family::anthropic,
                   R"({"stop_reason":"refusal","content":[{"type":"text","text":"x"}]})", std::nullopt,
                   AiError::contentFiltered},
        AnswerCase{"anthropic only tool blocks", Family::anthropic, R"({"content":[{"type":"tool_use"}]})",
                   std::nullopt},
        AnswerCase{"anthropic text block without text", Family::anthropic,
                   R"({"content":[{"type":"text","text":5},{"type":"text","text":"later"}]})", std::nullopt},
        AnswerCase{"gemini thought then text", Family::gemini,
                   R"({"candidates":[{"content":{"parts":[{"thought":true,"text":"t"},{"text":""},{"text":"a"},{"text":"b"}]}}]})",
                   "a"},
        AnswerCase{"gemini no parts and safety", Family::gemini, R"({"candidates":[{"finishReason":"SAFETY"}]})",
                   std::nullopt, AiError::contentFiltered},
        AnswerCase{"gemini no parts and max tokens", Family::gemini,
                   R"({"candidates":[{"finishReason":"MAX_TOKENS"}]})", std::nullopt},
        AnswerCase{"gemini block reason", Family::gemini,
                   R"({"promptFeedback":{"blockReason":"OTHER"},"candidates":[{"content":{"parts":[{"text":"a"}]}}]})",
                   std::nullopt, AiError::contentFiltered}),
    testkit::named_by_what);

struct ErrorCase {
  const char* what;
  std::uint16_t status;
  std::string body;
  AiError kind;
};

class ProviderError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ProviderError, IsClassified) {
  const auto& c = GetParam();
  EXPECT_EQ(name_of(classify_provider_error(c.status, c.body)), name_of(c.kind));
}

std::string error_object(const std::string& members) { return R"({"error":{)" + members + "}}"; }

INSTANTIATE_TEST_SUITE_P(
    Statuses, ProviderError,
    ::testing::Values(
        ErrorCase{"401", 401, "", AiError::invalidKey},
        ErrorCase{"402", 402, "", AiError::quotaExceeded},
        ErrorCase{"403 whatever it says", 403, error_object(R"("message":"rate limit")"), AiError::permissionDenied},
        ErrorCase{"408", 408, "", AiError::timeout},
        ErrorCase{"429 insufficient quota code", 429, error_object(R"("code":"insufficient_quota")"),
                  AiError::quotaExceeded},
        ErrorCase{"429 reads only the code", 429,
                  error_object(R"("status":"RESOURCE_EXHAUSTED","message":"You exceeded your quota")"),
                  AiError::rateLimited},
        ErrorCase{"429 billing in upper case", 429, error_object(R"("type":"BILLING_HARD_LIMIT")"),
                  AiError::quotaExceeded},
        ErrorCase{"503 whatever it says", 503, error_object(R"("message":"invalid api key")"),
                  AiError::unavailable},
        ErrorCase{"529", 529, "", AiError::unavailable},
        ErrorCase{"504", 504, "", AiError::timeout},
        ErrorCase{"404 empty", 404, "", AiError::notFound},
        ErrorCase{"404 overloaded model", 404, error_object(R"("message":"The model is overloaded")"),
                  AiError::unavailable},
        ErrorCase{"418 empty", 418, "", AiError::badAnswer},
        ErrorCase{"501 through the words", 501, R"({"message":"Service Unavailable"})", AiError::unavailable},
        ErrorCase{"a redirect", 302, "", AiError::badAnswer},
        ErrorCase{"credit balance", 400, error_object(R"("message":"Your credit balance is too low")"),
                  AiError::quotaExceeded},
        ErrorCase{"rate limit code without quota", 400, error_object(R"("code":"rate_limit_exceeded")"),
                  AiError::rateLimited},
        ErrorCase{"requests per day with quota", 400,
                  error_object(R"("message":"5 requests per day on the free quota")"), AiError::quotaExceeded},
        ErrorCase{"api key not valid", 400, error_object(R"("message":"API key not valid. Please pass a valid key.")"),
                  AiError::invalidKey},
        ErrorCase{"context length code", 400, error_object(R"("code":"context_length_exceeded")"),
                  AiError::contextLengthExceeded},
        ErrorCase{"maximum context length message", 400,
                  error_object(R"("message":"This model's maximum context length is 8192 tokens")"),
                  AiError::contextLengthExceeded},
        ErrorCase{"content filter", 400, error_object(R"("code":"content_filter")"), AiError::contentFiltered},
        ErrorCase{"fetch failed", 400, R"({"error":"fetch failed"})", AiError::network},
        ErrorCase{"permission word", 400, error_object(R"("message":"No PERMISSION here")"),
                  AiError::permissionDenied},
        ErrorCase{"code passed over when not a string", 400, error_object(R"("code":7,"status":"UNAUTHENTICATED")"),
                  AiError::invalidKey},
        ErrorCase{"a bare string body", 400, R"("invalid api key")", AiError::badAnswer},
        ErrorCase{"an array body", 404, R"(["invalid api key"])", AiError::notFound},
        ErrorCase{"top level code and message", 400, R"({"code":"x","message":"Too Many Requests"})",
                  AiError::rateLimited},
        ErrorCase{"full unicode lower case", 400, R"({"message":"RATE LİMİT"})", AiError::badAnswer},
        ErrorCase{"a page from a proxy", 400, "<html>ECONNREFUSED</html>", AiError::network},
        ErrorCase{"two spaces part a phrase", 400, R"({"message":"rate  limit"})", AiError::badAnswer}),
    testkit::named_by_what);

TEST(ProviderErrorBody, ANonJsonBodyIsJudgedByItsFirst4096Bytes) {
  // A word past the edge, or cut by it, is not seen.
  std::string far(100'000, 'x');
  far.replace(5000, 7, "timeout");
  EXPECT_EQ(classify_provider_error(400, far), AiError::badAnswer);
  std::string cut(4092, 'x');
  cut += " network";
  EXPECT_EQ(classify_provider_error(400, cut), AiError::badAnswer);
  // Ending inside the edge, with "é" cut in half at it.
  std::string inside(4087, 'x');
  inside += " network\xC3\xA9 and more";
  EXPECT_EQ(classify_provider_error(400, inside), AiError::network);
}

TEST(Phrases, WordsFollowDirectlyOrAfterOneCharacter) {
  const std::array<std::string_view, 2> rate_limit = {"rate", "limit"};
  for (std::string_view held : {"ratelimit", "rate limit", "rate_limit", "rate-limit", "rateélimit", "x rate limit"}) {
    EXPECT_TRUE(phrase_in(held, rate_limit)) << held;
  }
  for (std::string_view not_held : {"rate  limit", "rate and limit", "limit rate"}) {
    EXPECT_FALSE(phrase_in(not_held, rate_limit)) << not_held;
  }
  // Every occurrence of the first word is tried.
  const std::array<std::string_view, 3> too_many = {"too", "many", "requests"};
  EXPECT_TRUE(phrase_in("too bad, too_many_requests", too_many));
  EXPECT_TRUE(words_follow(" rate limit", rate_limit));
  EXPECT_FALSE(words_follow("  rate limit", rate_limit));
}

}  // namespace error_test
}  // namespace ai
