#pragma once

// The one reader of texts kept among the system's stored values, shared by
// the readers of the locale and the like.

#include <optional>
#include <string>
#include <string_view>

#include "platform/system/system.hpp"

namespace recorder::system {

// A plain text value (no other type) up to its first NUL, or to the end of
// its data when it has none; none when it is missing, unreadable or blank.
// Answered untrimmed.
std::optional<std::string> read_registry_string(platform::system::Hive hive, std::string_view key,
                                                std::string_view name);

}  // namespace recorder::system
