#pragma once

// capture-app.json and step-place.json: the limits and names of a step's
// app and of what a click opened, shared with the pages and the other
// recorders so that no client sends what another refuses.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/result.hpp"

namespace contracts {

struct AppContract {
  std::uint64_t keyMax = 0;
  std::uint64_t nameMax = 0;
  std::uint64_t versionMax = 0;
  std::uint64_t iconMaxChars = 0;
  std::vector<std::string> iconPrefixes;
};

struct PlaceContract {
  std::vector<std::string> outcomeKinds;
  std::vector<std::string> targetStates;
};

inline constexpr std::string_view kAppStop = "capture-app.json reads";
inline constexpr std::string_view kPlaceStop = "step-place.json reads";

// Each reads its record from text, followed by white space only.
json::Result<AppContract> read_app_contract(std::string_view text);
json::Result<PlaceContract> read_place_contract(std::string_view text);

// The record of a text, or the stop with the text's message.
AppContract built_app_contract(std::string_view text);
PlaceContract built_place_contract(std::string_view text);

// The embedded contracts, read on first use.
const AppContract& app_contract();
const PlaceContract& place_contract();

}  // namespace contracts
