#include "support/guide_folders.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "json/value.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/recording_folder.hpp"
#include "support/smoke.hpp"

namespace recorder::bench_guides {
namespace {

// A step as recording and review leave it: a control with its labels, a
// mask over every field with personal data, a note, texts of some length.
void add_what_saved_steps_carry(records::Step& step, std::size_t i) {
  step.detail = "Devices and printers, Add a printer";
  step.description = "Opens the list of printers and scanners; step " + std::to_string(i + 1) + ".";
  records::Element element;
  element.role = "button";
  element.name = "Add a printer or scanner";
  element.identifier = "SystemSettings_Printers_AddPrinter_Button";
  element.surface = "dialog";
  element.section = "Printers & scanners";
  element.near = "Let Windows manage my default printer";
  element.bounds = records::Bounds{412.5, 238.25, 196.0, 32.0};
  for (int s = 0; s < 3; ++s) element.siblings.push_back("label-digest-" + std::to_string(1000 + s) + "-a9f3c1e2b7d4");
  step.element = std::move(element);
  step.accessibilityGranted = true;
  step.clickX = 43.2;
  step.clickY = 27.9;
  step.targetRect = records::PercentBox{40.1, 26.3, 10.2, 3.1};
  for (std::uint32_t k = 0; k < 2; ++k)
    step.redactions.push_back({k % 3 == 0 ? records::MarkKind::email : records::MarkKind::address, 120 + 40 * k,
                               300 + 11 * k, 180 + k, 18});
  // Filled in place: GCC 12 takes the move of a temporary note's text for
  // an overrun.
  auto& note = step.notes.emplace_back();
  note.kind = records::NoteKind::tip;
  note.text = "Ask the office for the printer's address before you start.";
}

// The recognised words of a screen, which the stored step keeps beside its
// record: what makes a saved manifest large.
json::Value screen_words(std::size_t i) {
  json::Value words = json::Value::array();
  for (int w = 0; w < 1; ++w) {
    json::Value word = json::Value::object();
    word["text"] = "Printers-" + std::to_string(i) + "-" + std::to_string(w);
    word["box"] = json::Value::array({100 + w * 31, 200 + w * 7, 88, 16});
    word["confidence"] = 0.93;
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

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
    if (shape.real_sized) add_what_saved_steps_carry(step, i);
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
  if (shape.real_sized) {
    kept["steps"] = json::Value::array();
    for (const auto& step : m.steps) {
      json::Value extra = json::Value::object();
      extra["seq"] = step.seq;
      extra["screenWords"] = screen_words(step.seq);
      kept["steps"].push_back(std::move(extra));
    }
  }
  std::ofstream(folder / "manifest.json", std::ios::binary) << manifest::recording_manifest_json(m, &kept);
}

std::size_t library_guides() { return vorsel_bench::smoke_or<std::size_t>(5000, 50); }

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

GuideShape real_guide(std::size_t n) {
  GuideShape shape;
  shape.title = "Set up the office printer " + std::to_string(n);
  shape.started_at += n * 1000;
  shape.steps = 20 + (n * 7) % 31;
  const std::size_t last = shape.steps;
  shape.step_title = [last](std::size_t i) -> std::string {
    return i + 1 == last ? "Confirm the quartz setting" : "Click Add a printer or scanner";
  };
  shape.every_frame = false;
  shape.real_sized = true;
  if (n % 4 == 0) shape.collection = "Team " + std::to_string(n % 8);
  return shape;
}

std::string guide_id(std::size_t n) {
  char id[33];
  std::snprintf(id, sizeof id, "%032zx", n);
  return id;
}

void let_folders_settle() {
  using std::chrono::milliseconds;
  if (vorsel_bench::smoke()) storage::set_folder_settling_time(milliseconds(100));
  // Half a second past the settling time (three seconds unless set).
  std::this_thread::sleep_for(vorsel_bench::smoke() ? milliseconds(600) : milliseconds(3500));
}

}  // namespace recorder::bench_guides
