#pragma once

// feedback.json: what every client of the product family agrees on for
// user feedback. The native side reads the support address (the help view
// and the support e-mail) and carries the rest for the pages.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/result.hpp"

namespace contracts {

struct FeedbackContract {
  std::string supportEmail;
  // Key lists in ascending byte order of the keys.
  std::vector<std::string> kinds;
  std::vector<std::string> tavorAreas;
  std::vector<std::string> vorselAreas;
  // In the text's order.
  std::vector<std::string> attachmentTypes;
  std::uint64_t messageMax = 0;
  std::uint64_t clientMax = 0;
  std::uint64_t replyToMax = 0;
  std::uint64_t maxBytes = 0;
  std::uint64_t nameMax = 0;
};

// The record, or the message the program stops with.
json::Result<FeedbackContract> read_feedback_contract(std::string_view text);
FeedbackContract built_feedback_contract(std::string_view text);

// The embedded contract, read on first use.
const FeedbackContract& feedback_contract();

}  // namespace contracts
