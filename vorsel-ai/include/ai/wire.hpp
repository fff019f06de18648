#pragma once

// The providers' own wire forms: the chat request of each family, the
// model-list request, and the reading of a model list.

#include <string>
#include <string_view>
#include <vector>

#include "ai/account.hpp"
#include "ai/error.hpp"
#include "platform/http.hpp"

namespace ai {

// The two texts of one request.
struct AskPrompt {
  std::string system;
  std::string user;
};

using ProviderRequest = platform::http::Request;
using ProviderResponse = platform::http::Response;

// The chat request in the account's wire form; invalidKey when the key
// holds a byte outside printable ASCII, with nothing built to send.
AiResult<ProviderRequest> build_chat_request(const Account& account, const AskPrompt& prompt);
// The GET of the provider's model list (first page only).
AiResult<ProviderRequest> build_models_request(const Account& account);

// One entry of the model picker.
struct ModelChoice {
  std::string id;
  std::string name;
  bool operator==(const ModelChoice&) const = default;
};
// The chat models of a 2xx list answer, sorted by name; badAnswer when the
// body is not JSON or lacks its list.
AiResult<std::vector<ModelChoice>> read_model_list(Family family, std::string_view body);
// False for models that cannot chat (speech, pictures, embeddings …).
bool filter_chat_models(std::string_view id);

}  // namespace ai
