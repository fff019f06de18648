#include "contracts/capture_api.hpp"

#include <string>

#include "contracts/embedded.hpp"
#include "contracts/texts.hpp"
#include "json/parse.hpp"
#include "json/read.hpp"

namespace contracts {

namespace {

using json::field;

constexpr json::Field<RequestBudget> kBudgetFields[] = {
    field<&RequestBudget::requests, json::read_u64>("requests"),
    field<&RequestBudget::windowMs, json::read_u64>("windowMs"),
};
constexpr json::Record<RequestBudget> kBudget{"RequestBudget", kBudgetFields};
json::Result<RequestBudget> read_budget(json::Input& in) { return json::read_struct(in, kBudget); }

constexpr json::Field<RetryStatuses> kRetryFields[] = {
    field<&RetryStatuses::exactly, json::read_list<json::read_u16>>("exactly"),
    field<&RetryStatuses::from, json::read_u16>("from"),
};
constexpr json::Record<RetryStatuses> kRetry{"RetryStatuses", kRetryFields};
json::Result<RetryStatuses> read_retry(json::Input& in) { return json::read_struct(in, kRetry); }

constexpr json::Field<UploadContract> kUploadFields[] = {
    field<&UploadContract::maxUploadBytes, json::read_u64>("maxUploadBytes"),
    field<&UploadContract::requestBudget, read_budget>("requestBudget"),
    field<&UploadContract::retryAttempts, json::read_u32>("retryAttempts"),
    field<&UploadContract::retryBaseDelayMs, json::read_u64>("retryBaseDelayMs"),
    field<&UploadContract::retryStatuses, read_retry>("retryStatuses"),
};
constexpr json::Record<UploadContract> kUpload{"UploadContract", kUploadFields};
json::Result<UploadContract> read_upload(json::Input& in) { return json::read_struct(in, kUpload); }

}  // namespace

json::Value built_capture_api(std::string_view text) { return built_or_stop(json::parse_tree(text), kCaptureApiStop); }

const json::Value& capture_api() {
  static const json::Value api = built_capture_api(capture_api_text());
  return api;
}

std::optional<std::uint64_t> endpoint_number_in(const json::Value& api, std::string_view name) {
  std::string path = "/endpoints/";
  path += name;
  const json::Value* at = nullptr;
  try {
    at = &api.at(json::Value::json_pointer(path));
  } catch (const json::Value::exception&) {
    // A path that is no pointer or leads nowhere names no cap.
    return std::nullopt;
  }
  if (!at->is_number_unsigned()) return std::nullopt;
  return at->get<std::uint64_t>();
}

std::uint64_t endpoint_number_or_stop(const json::Value& api, std::string_view name) {
  auto number = endpoint_number_in(api, name);
  if (!number) stop_for_broken_data(std::string(kCapStop) + std::string(name));
  return *number;
}

std::uint64_t upload_endpoint_number(std::string_view name) { return endpoint_number_or_stop(capture_api(), name); }

json::Result<UploadContract> read_upload_contract(std::string_view text) { return json::read_text(text, read_upload); }

UploadContract built_upload_contract(std::string_view text) {
  return built_or_stop(read_upload_contract(text), kUploadStop);
}

const UploadContract& upload_contract() {
  static const UploadContract contract = built_upload_contract(upload_contract_text());
  return contract;
}

}  // namespace contracts
