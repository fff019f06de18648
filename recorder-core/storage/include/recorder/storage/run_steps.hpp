#pragma once

// What a guided run is handed of a library guide: one JSON object per step
// (what to say, what to look for, a repair stored before), the check that
// a guide was made on this system, the folder's guides for the Journeys
// listing, and the storing of a repair the user made during a run.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "recorder/records/manifest/display.hpp"
#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/notes.hpp"
#include "recorder/storage/guide_steps.hpp"
#include "recorder/storage/masking/guide_folders.hpp"
#include "recorder/storage/system/guide_pictures.hpp"

namespace recorder::storage {

// The step metadata of a draft step, which the step records' owner
// installs at start-up; without one every step reads as bare metadata.
using StepMetadataWriter = std::function<json::Value(const DraftStep&, const std::optional<manifest::System>&)>;
void install_step_metadata_writer(StepMetadataWriter writer);
json::Value step_metadata_of(const DraftStep& step, const std::optional<manifest::System>& system);

// Keys sorted, as every object of the run payload.
json::Value run_step_json(const DraftStep& step, const std::optional<manifest::System>& system,
                          const std::optional<json::Value>& repair);
// None when the text step has no usable title.
std::optional<json::Value> text_step_run_json(const records::TextStep& step);

// "windows", "macos" (or the header's own word), or none when the steps
// name two systems or none.
std::optional<std::string> recording_system(const manifest::Manifest& manifest);
// Whether a guide runs on the system named `this_system` (the running
// desktop's): it was recorded there, or its system cannot be told.
bool recorded_here(const manifest::Manifest& manifest, std::string_view this_system);
bool recorded_on_windows(const manifest::Manifest& manifest);
// The installed desktop's system name; "windows" without a desktop.
std::string running_system();

// The repair value of a repair's evidence; none when it cannot be built.
using RepairBuilder = std::function<std::optional<json::Value>(const json::Value& evidence)>;

// A decimal step number (one leading "+" allowed) within 64 bits.
std::optional<std::uint64_t> parse_step_number(std::string_view text);

// False when the number does not parse, the builder gives nothing or the
// manifest edit fails.
bool store_step_repair(const std::filesystem::path& library, std::string_view guide_id, std::string_view number,
                       const json::Value& evidence, const RepairBuilder& build);

// The guide files of library guides for guided runs: repairs go through
// store_step_repair with the run state's step "id".
class LibraryGuideFiles final : public system::GuideFiles {
 public:
  explicit LibraryGuideFiles(RepairBuilder build) : build_(std::move(build)) {}
  bool write_step_repair(const std::filesystem::path& library, std::string_view guide_id,
                         const system::RunState& state, const system::RepairData& repair) const override;

 private:
  RepairBuilder build_;
};

// The runnable guides of a folder library, newest first, equal times by id.
std::vector<masking::GuideSummary> list_folder_journeys(const std::filesystem::path& library);

}  // namespace recorder::storage
