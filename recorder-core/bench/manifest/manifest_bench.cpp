// The manifest saver's path on a full recording: read the stored file with
// its tree, then rewrite it over that tree.

#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "recorder/records/manifest/manifest.hpp"

namespace {

using namespace recorder;

manifest::Manifest full_recording(std::size_t steps) {
  manifest::Manifest m;
  m.recording.appVersion = "1.4.0";
  m.recording.startedAt = 1700000000000;
  m.recording.displays = {manifest::Display{0, 0, 1920, 1080, 1.5}};
  m.recording.accounting.captured = steps;
  for (std::size_t i = 0; i < steps; ++i) {
    records::Step step;
    step.index = i;
    step.seq = i;
    step.capturedAt = 1700000000000 + i * 1000;
    step.title = "Click Save changes";
    step.detail = "Button in the toolbar";
    step.description = "Button in the toolbar. A dialog opens.";
    step.element = records::Element{"button", "Save changes", records::Bounds{10, 20, 80, 24}, false, "save",
                                    std::nullopt, std::nullopt, "Toolbar", {"0123456789abcdef"}, std::nullopt};
    step.click = {50.5, 32};
    step.marker = {75.75, 48};
    step.clickX = 2.63;
    step.clickY = 4.44;
    step.targetRect = records::PercentBox{1.3, 2.78, 6.25, 3.33};
    step.zoomRegion = records::PercentBox{0, 0, 40, 40};
    step.zoom = true;
    step.frame = records::FrameFile{"step-" + std::to_string(i) + ".webp", 2880, 1620, 1.5, {}};
    step.accessibilityGranted = true;
    step.redacted = true;
    step.redactions = {records::Mark{records::MarkKind::email, 100, 200, 300, 20}};
    step.app = records::StepApp{"Editor", "editor", "2.1"};
    step.notes = {records::Note{records::NoteKind::tip, "Use Ctrl+S"}};
    m.steps.push_back(std::move(step));
  }
  return m;
}

void BM_ReadAndRewrite500StepManifest(benchmark::State& state) {
  const std::string text = manifest::recording_manifest_json(full_recording(500));
  for (auto _ : state) {
    auto read = manifest::read_stored_manifest(text);
    auto& stored = std::get<manifest::StoredManifest>(read);
    std::string again = manifest::recording_manifest_json(stored.manifest, &stored.tree);
    benchmark::DoNotOptimize(again);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadAndRewrite500StepManifest)->Unit(benchmark::kMillisecond);

}  // namespace
