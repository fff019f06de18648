#pragma once

// One entry of the never-recorded apps in preferences.json.

#include <string>

#include "json/read.hpp"
#include "json/value.hpp"

namespace recorder::settings {

struct NeverApp {
  // A program path, an application user model id or a bare program name.
  std::string bundle;
  std::string name;
  // Picked by the user; the built-in entries are not.
  bool chosen = false;
  bool operator==(const NeverApp&) const = default;
};

json::Result<NeverApp> read_never_app(json::Input& in);

// `bundle`, `name`, and `chosen` only when it is true, in that order.
json::Ordered build_json(const NeverApp& app);

}  // namespace recorder::settings
