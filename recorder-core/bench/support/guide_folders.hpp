#pragma once

// Guide folders for the benchmarks that read a library, written step by step
// as a finished, masked recording is stored. Each benchmark picks its counts,
// titles and apps; the rest of a guide is the same everywhere.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "recorder/records/manifest/manifest.hpp"

namespace recorder::bench_guides {

struct GuideShape {
  std::optional<std::string> title;
  std::uint64_t started_at = 1'772'697'600'000;
  std::size_t steps = 12;
  // Step i's title (from 0); every step is "Click Devices and printers"
  // when none is given.
  std::function<std::string(std::size_t)> step_title;
  // Step i's app; every step is in Settings when none is given.
  std::function<records::StepApp(std::size_t)> app;
  // Every step's frame file, or only the cover's, the one frame a listing
  // looks at.
  bool every_frame = true;
  // The manifest's collection member.
  std::optional<std::string> collection;
  // What a saved guide carries besides its texts, as real ones do: each
  // step's masks, its control with the labels beside it, notes, and the
  // recognised words of its screen kept beside the record.
  bool real_sized = false;
};

manifest::Manifest guide_manifest(const GuideShape& shape);

// The folder made, its frame files and its manifest written.
void write_guide_folder(const std::filesystem::path& folder, const GuideShape& shape);

// The large library the listing benchmarks read: guide `n` of 5,000 (of 50
// in the benchmarks' short pass), of 12 steps, the last one's title with a
// word no other step has ("quartz"); only the cover's frame is written.
std::size_t library_guides();
GuideShape library_guide(std::size_t n);

// Guide `n` of a library made of guides the size of saved ones: 20 to 50
// steps with their masks, controls, notes and screen words, a manifest of
// 55 to 100 KB; the last step's title has "quartz"; every fourth guide is
// in one of eight collections.
GuideShape real_guide(std::size_t n);

// A guide folder name: `n` in 32 hexadecimal digits.
std::string guide_id(std::size_t n);

// Folders just written are still within a listing's settling time, and a
// listing looks at them in full; the guides of a library being browsed have
// stood unchanged for longer. Waits that long. The short pass makes the
// settling time a tenth of a second first, so that its wait is short too.
void let_folders_settle();

}  // namespace recorder::bench_guides
