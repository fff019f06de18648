#pragma once

// capture-api.json and upload-contract.json: the web service the maker's
// capture clients send steps to. This program does not call it; the limits
// in them bound what it records (step metadata, step checks, the size of a
// step's picture). The AI side reads the same capture API text for its own
// caps.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "json/result.hpp"
#include "json/value.hpp"

namespace contracts {

inline constexpr std::string_view kCaptureApiStop = "wire-contracts' capture API reads";
inline constexpr std::string_view kCapStop = "the capture API caps ";
inline constexpr std::string_view kUploadStop = "capture-client's upload contract reads";

// The parsed capture API, kept whole and read by path.
const json::Value& capture_api();
json::Value built_capture_api(std::string_view text);

// The non-negative integer at "/endpoints/" + name; none when the path
// leads nowhere or to anything else.
std::optional<std::uint64_t> endpoint_number_in(const json::Value& api, std::string_view name);
// The same in the embedded text; a missing cap stops the program.
std::uint64_t upload_endpoint_number(std::string_view name);
std::uint64_t endpoint_number_or_stop(const json::Value& api, std::string_view name);

struct RequestBudget {
  std::uint64_t requests = 0;
  std::uint64_t windowMs = 0;
};

struct RetryStatuses {
  std::vector<std::uint16_t> exactly;
  std::uint16_t from = 0;
};

struct UploadContract {
  std::uint64_t maxUploadBytes = 0;
  RequestBudget requestBudget;
  std::uint32_t retryAttempts = 0;
  std::uint64_t retryBaseDelayMs = 0;
  RetryStatuses retryStatuses;
};

json::Result<UploadContract> read_upload_contract(std::string_view text);
UploadContract built_upload_contract(std::string_view text);
const UploadContract& upload_contract();

}  // namespace contracts
