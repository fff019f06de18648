#pragma once

// The title a recording shows before the user gives it one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/storage/error.hpp"

namespace recorder::storage {

// "Recording, 5 Mar 2026, 09:07" in local time; "Recording" when the time
// cannot be made a date.
std::string default_recording_title(std::uint64_t ms);
std::string guide_title_or_date(const manifest::Manifest& manifest);
// Clipped to 200 characters; nothing left removes the title.
StoredStatus clip_guide_title(const std::filesystem::path& library, std::string_view id, std::string_view title);

}  // namespace recorder::storage
