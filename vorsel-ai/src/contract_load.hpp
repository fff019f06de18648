#pragma once

#include <string_view>

#include "ai/contract.hpp"

namespace ai::detail {

// Read a contract text, stopping the program when it does not read.
Prompts load_prompts_contract(std::string_view text);
PolishCaps load_polish_caps(std::string_view capture_api_text);

}  // namespace ai::detail
