#include "ai/lib.hpp"

namespace ai {

namespace {
bool succeeded(const ProviderResponse& response) { return response.status >= 200 && response.status <= 299; }
}  // namespace

AiResult<std::string> ask_model(const AiClient& client, const Account& account, const AskPrompt& prompt) {
  auto request = build_chat_request(account, prompt);
  if (!request) return request.error();
  auto response = send_ai_request(client, *request);
  if (!response) return response.error();
  if (!succeeded(*response)) return classify_provider_error(response->status, response->body);
  return read_answer_text(family_of(account.provider), response->body);
}

AiResult<std::vector<ModelChoice>> list_models(const AiClient& client, const Account& account) {
  if (!account.key && has_fixed_address(account.provider)) return AiError::notSetUp;
  auto request = build_models_request(account);
  if (!request) return request.error();
  auto response = send_ai_request(client, *request);
  if (!response) return response.error();
  if (!succeeded(*response)) return classify_provider_error(response->status, response->body);
  return read_model_list(family_of(account.provider), response->body);
}

}  // namespace ai
