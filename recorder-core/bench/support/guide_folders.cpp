#include "support/guide_folders.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "json/value.hpp"
#include "recorder/storage/recording_folder.hpp"

namespace recorder::bench_guides {

manifest::Manifest guide_manifest(const GuideShape& shape) {
  manifest::Manifest m;
  m.v = 1;
  m.recording.appVersion = "1.5.1";
  m.recording.startedAt = shape.started_at;
  m.recording.end = manifest::Finished{};
  m.recording.title = shape.title;
  m.recording.displays.push_back({0, 0, 1920, 1080, 1});
  for (std::size_t i = 0; i < shape.steps; ++i) {
    records::Step step;
    step.index = i;
    step.seq = i + 1;
    step.title = shape.step_title ? shape.step_title(i) : "Click Devices and printers";
    step.description = "Opens the list of what is attached.";
    step.redacted = true;
    step.frame.file = storage::plain_frame_name(step.seq);
    step.app = shape.app ? shape.app(i) : records::StepApp{"Settings", "settings", "1.0"};
    m.steps.push_back(std::move(step));
  }
  m.recording.accounting.captured = shape.steps;
  return m;
}

void write_guide_folder(const std::filesystem::path& folder, const GuideShape& shape) {
  std::filesystem::create_directories(folder);
  const auto m = guide_manifest(shape);
  for (const auto& step : m.steps) {
    std::ofstream(folder / step.frame.file, std::ios::binary) << "webp";
    if (!shape.every_frame) break;
  }
  // Members the record does not know are kept from the stored tree.
  json::Value kept = json::Value::object();
  if (shape.collection) kept["collection"] = *shape.collection;
  std::ofstream(folder / "manifest.json", std::ios::binary) << manifest::recording_manifest_json(m, &kept);
}

GuideShape library_guide(std::size_t n) {
  GuideShape shape;
  shape.title = "Set up the printer " + std::to_string(n);
  shape.started_at += n * 1000;
  shape.steps = 12;
  shape.step_title = [](std::size_t i) -> std::string {
    return i + 1 == 12 ? "Confirm the quartz setting" : "Click Devices and printers";
  };
  shape.every_frame = false;
  return shape;
}

std::string guide_id(std::size_t n) {
  char id[33];
  std::snprintf(id, sizeof id, "%032zx", n);
  return id;
}

void let_folders_settle() { std::this_thread::sleep_for(std::chrono::milliseconds(3500)); }

}  // namespace recorder::bench_guides
