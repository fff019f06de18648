#pragma once

// The steps of a guide that comes into the library, turned into the steps
// a recording folder keeps. Nothing here refuses a guide: every number
// from outside is made safe and every text clipped, and what cannot be
// kept is left out.

#include <cstdint>
#include <span>
#include <vector>

#include "recorder/records/manifest/display.hpp"
#include "recorder/records/notes.hpp"
#include "recorder/records/step.hpp"
#include "recorder/storage/imports.hpp"

namespace recorder::capture::step_records {

// What one conversion shares across its steps.
struct GuideImport {
  // The index of the first step (0 for a new folder); seq is index + 1.
  std::uint64_t first_index = 0;
  // `capturedAt` counts from here.
  std::uint64_t start_ms = 0;
  // Filled as the steps' pictures name sizes not seen before.
  std::vector<manifest::Display> displays;
};

// One recorded step per guide step, in order. Text steps are numbered after
// every step of the call, so no seq is used twice.
std::vector<::recorder::records::Step> guide_steps_to_recorded_steps(std::span<const storage::IncomingStep> steps,
                                                                     GuideImport& import);

// The text steps after one guide step; refused ones are left out, and
// `next_seq` moves on for them all the same.
std::vector<::recorder::records::TextStep> guide_text_steps(std::span<const storage::IncomingTextStep> steps,
                                                            std::uint64_t& next_seq);

// The form the library store calls: a new folder's steps from index 0.
storage::RecordedFromGuide recorded_steps_of_guide(std::span<const storage::IncomingStep> steps,
                                                   std::uint64_t start_ms);

}  // namespace recorder::capture::step_records
