#include <atomic>

#include "ai/lib.hpp"

namespace ai {

namespace {
constexpr std::chrono::milliseconds kRequestTimeout{60'000};
constexpr std::size_t kBodyCap = 8'388'608;
std::atomic<std::int64_t> test_timeout_ms{0};
}  // namespace

AiResult<AiClient> ai_client() {
  platform::http::Options options;
  const auto shortened = test_timeout_ms.load();
  options.total_timeout = shortened > 0 ? std::chrono::milliseconds(shortened) : kRequestTimeout;
  options.body_cap = kBodyCap;
  auto client = AiClient::make(options);
  if (!client) return AiError::network;
  return std::move(*client);
}

void set_request_timeout_for_tests(std::chrono::milliseconds timeout) { test_timeout_ms = timeout.count(); }

AiResult<ProviderResponse> send_ai_request(const AiClient& client, const ProviderRequest& request) {
  auto response = client.send(request);
  if (!response) {
    return response.error() == platform::http::Failure::timeout ? AiError::timeout : AiError::network;
  }
  return std::move(*response);
}

}  // namespace ai
