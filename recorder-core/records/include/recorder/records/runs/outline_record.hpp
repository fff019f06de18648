#pragma once

// outline.json: whether the outline of the recorded area is shown.

#include "json/read.hpp"

namespace recorder::runs {

struct Kept {
  bool shown = true;
  bool operator==(const Kept&) const = default;
};

json::Result<Kept> read_kept(json::Input& in);

}  // namespace recorder::runs
