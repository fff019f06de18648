#pragma once

// The guide the Viewer plays: read from its folder in a library store, its
// frames and app icons registered under fresh picture tokens, and written
// as the Viewer page reads it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "recorder/storage/guide_steps.hpp"
#include "vorsel/files/import.hpp"
#include "vorsel/library/service.hpp"

namespace vorsel::library {

// One presented step that names an app, as the guide files' side finds it.
using GuideApp = files::GuideApp;

struct PresentedGuideRecord {
  Library library = Library::local;  // the caller fills it
  std::string id;
  std::string title;
  bool zoomEnabled = true;
  std::vector<recorder::storage::DraftStep> steps;
  std::vector<GuideApp> apps;
};

// None unless the guide's folder holds a readable manifest. Replaces the
// presented frames and icons of the library picture table in one swap, so
// the addresses of any earlier build stop answering. Reads files: never on
// the main thread.
std::optional<PresentedGuideRecord> presented_guide_view(const std::filesystem::path& store, std::string_view id);

// Members in the order the Viewer page reads them; each step as the review
// page has it.
json::Ordered write_presented_guide(const PresentedGuideRecord& guide);

}  // namespace vorsel::library
