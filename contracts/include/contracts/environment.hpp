#pragma once

// capture-environment.json: the limits and names of what a step was
// recorded in, shared with the pages and the other recorders.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/result.hpp"

namespace contracts {

struct EnvironmentContract {
  std::vector<std::string> systems;
  std::vector<std::string> themes;
  std::uint64_t versionMax = 0;
  std::uint64_t languageMax = 0;
  std::uint32_t sizeMax = 0;
};

inline constexpr std::string_view kEnvironmentStop = "capture-environment.json reads";

// Reads the contract from its text as one record followed by white space.
json::Result<EnvironmentContract> read_environment_contract(std::string_view text);

// The embedded contract, read on first use; stops over broken data.
const EnvironmentContract& environment_contract();

}  // namespace contracts
