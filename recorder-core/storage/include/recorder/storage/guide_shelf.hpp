#pragma once

// The library store behind the shelf a translation reads and writes
// through: the storage layer's own folder, probe, manifest and copy calls.

#include "recorder/records/manifest/translation.hpp"

namespace recorder::storage {

// The process's shelf; it keeps no state of its own.
manifest::GuideShelf& guide_shelf();

}  // namespace recorder::storage
