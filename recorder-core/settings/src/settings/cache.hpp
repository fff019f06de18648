#pragma once

// The store's cache, for the checks that read the cached record in place
// instead of copying it.

#include <functional>

#include "recorder/settings/preferences.hpp"

namespace recorder::settings::detail {

// Runs `read` on the cached record (or on the defaults while nothing is
// cached) with the cache lock held.
void read_cached(const std::function<void(const Preferences&)>& read);

}  // namespace recorder::settings::detail
