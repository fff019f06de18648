#pragma once

// The manifests of the recordings the program has under way or in review,
// read from the sessions folder as they are on disk now.

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>

#include "json/value.hpp"
#include "recorder/records/storage/folders.hpp"

namespace vorsel::e2e {

// Visits the manifest of each recording under the sessions folder.
inline void each_recording_manifest(const std::function<void(json::Value&)>& visit) {
  auto sessions = recorder::storage::sessions_dir();
  if (!sessions) return;
  std::error_code ec;
  for (const auto& folder : std::filesystem::directory_iterator(*sessions, ec)) {
    std::ifstream in(folder.path() / "manifest.json");
    if (!in) continue;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    json::Value manifest = json::Value::parse(text, nullptr, false);
    if (!manifest.is_discarded()) visit(manifest);
  }
}

}  // namespace vorsel::e2e
