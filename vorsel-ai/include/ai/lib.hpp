#pragma once

// Asking the model: one request in the provider's wire form, sent through
// the HTTP client of the command, read into the answer text or one kind.
// Blocking: commands call these from the blocking pool, one request after
// the other.

#include <chrono>
#include <string>
#include <vector>

#include "ai/account.hpp"
#include "ai/error.hpp"
#include "ai/wire.hpp"
#include "platform/http.hpp"

namespace ai {

using AiClient = platform::http::Client;

// The client every request of one command goes through: 60 s in total per
// request, bodies cut at 8 MiB. network when it cannot be made.
AiResult<AiClient> ai_client();
// Shortens the time-out of clients made afterwards; zero gives 60 s back.
void set_request_timeout_for_tests(std::chrono::milliseconds timeout);

// The answer, or timeout or network when none came.
AiResult<ProviderResponse> send_ai_request(const AiClient& client, const ProviderRequest& request);

// The model's answer text, or the kind of the failure.
AiResult<std::string> ask_model(const AiClient& client, const Account& account, const AskPrompt& prompt);

// The provider's chat models: notSetUp for a fixed provider without a key,
// else the kind of any failure.
AiResult<std::vector<ModelChoice>> list_models(const AiClient& client, const Account& account);

}  // namespace ai
