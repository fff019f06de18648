#pragma once

// Per-step conversions the storage, the session and review run over whole
// step lists: pairing recorded steps with their review additions, the
// stored steps of a manifest with its displays, the repairs stored beside
// a guide's steps, fresh picture addresses for every opening, and the file
// names of a new guide folder's pictures.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "recorder/records/manifest/display.hpp"
#include "recorder/records/step.hpp"
#include "recorder/storage/guide_steps.hpp"

namespace recorder::capture::step_records {

// One draft step per pair, as many as the shorter list holds; each takes its
// position as its index.
std::vector<storage::DraftStep> build_draft_steps(std::span<const storage::GuideStep> steps,
                                                  std::vector<storage::StepExtras> extras);

// The stored steps of draft steps; `displays` gains each display not in it
// yet, and every step names its display by position.
std::vector<::recorder::records::Step> index_step_displays(std::span<const storage::DraftStep> steps,
                                                           std::vector<manifest::Display>& displays);

// Beside each step, a copy of the repair stored under its seq, if any.
std::vector<std::optional<json::Value>> carry_step_repairs(std::span<const storage::GuideStep> steps,
                                                           const std::map<std::uint64_t, json::Value>& repairs);

// Where a review picture's address leads: its id and its frame file.
struct FrameEntry {
  std::string id;
  std::filesystem::path file;
  bool operator==(const FrameEntry&) const = default;
};

// The steps as review shows them, each picture under a new address
// "http://qmframe.localhost/<id>"; the table gains an entry per step.
std::vector<std::pair<storage::GuideStep, storage::StepExtras>> link_step_frames(
    std::span<const ::recorder::records::Step> steps, std::span<const manifest::Display> displays,
    const std::filesystem::path& folder, std::vector<FrameEntry>& frames,
    const storage::StepNamingCalls& naming = storage::program_step_naming());

// (file name, source) per frame: the step's plain frame name, never cut.
std::vector<std::pair<std::string, std::filesystem::path>> guide_frame_file_names(
    std::span<const std::pair<std::uint64_t, std::filesystem::path>> frames);

}  // namespace recorder::capture::step_records
