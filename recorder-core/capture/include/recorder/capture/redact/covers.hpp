#pragma once

// Putting the covered pictures of a recording's steps in place.

#include <string>
#include <vector>

#include "recorder/storage/recording_folder.hpp"

namespace recorder::capture::redact {

// The covered-frame names whose picture now stands in its step's plain
// frame; names refused or failed are left out without a word.
std::vector<std::string> keep_written_covered_frames(const std::vector<std::string>& names,
                                                     const storage::RecordingFolder& recording);

}  // namespace recorder::capture::redact
