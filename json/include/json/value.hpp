#pragma once

#include <nlohmann/json.hpp>

namespace json {

// The value tree every component shares. Object keys sort as unsigned bytes.
using Value = nlohmann::json;
// The same tree with members kept in the order they were added, for the
// written forms whose field order is declared.
using Ordered = nlohmann::ordered_json;

}  // namespace json
