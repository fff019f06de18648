#pragma once

// The summary of one guide folder for the list of guides a guided run can
// take.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recorder/records/manifest/manifest.hpp"

namespace recorder::masking {

struct GuideSummary {
  // The manifest's modification time, else the recording's start (ms).
  std::int64_t modified = 0;
  std::string id;
  std::string title;
  // The distinct non-empty app names of the steps, in order of first
  // appearance.
  std::vector<std::string> apps;
  // Steps and the text steps after them.
  std::uint64_t stepCount = 0;
  bool operator==(const GuideSummary&) const = default;
};

// None unless the folder's manifest reads, the guide was not made on another
// system than the running desktop's and it has a step to run.
std::optional<GuideSummary> describe_folder_guide(const std::filesystem::path& library, std::string_view id);
// The same over the manifest the folder's probe already read.
std::optional<GuideSummary> describe_folder_guide(const std::filesystem::path& library, std::string_view id,
                                                  const manifest::Manifest& manifest);

}  // namespace recorder::masking
