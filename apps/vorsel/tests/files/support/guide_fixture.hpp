#pragma once

// Library guides on disk for the guide-file tests: a masked recording of
// real WebP pictures, written as the library keeps one, with the keys that
// only the raw manifest holds (`uid`, `repair`, `collection`) put in by the
// test.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "recorder/storage/recording_folder.hpp"

namespace vorsel::files_fixture {

namespace fs = std::filesystem;

inline std::string id_of(char c) { return std::string(32, c); }

// A flat picture of one shade, encoded once per size and shade.
inline const std::string& webp_picture(std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
  static std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>, std::string> made;
  auto& bytes = made[{width, height, shade}];
  if (bytes.empty()) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, shade);
    for (std::size_t at = 3; at < rgba.size(); at += 4) rgba[at] = 255;
    bytes = recorder::tables::encode_webp_at(rgba, width, height, 80).value();
  }
  return bytes;
}

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A finished recording of masked steps, seqs 1, 2 ..., each with a plain
// 64×48 picture of its own shade.
inline recorder::manifest::Manifest guide_manifest(const std::string& title, std::size_t steps) {
  recorder::manifest::Manifest m;
  m.v = 1;
  m.recording.appVersion = "1.5.1";
  m.recording.startedAt = 1'800'000'000'000;
  m.recording.end = recorder::manifest::Finished{};
  m.recording.title = title;
  m.recording.displays.push_back({0, 0, 1920, 1080, 1});
  for (std::size_t i = 0; i < steps; ++i) {
    recorder::records::Step step;
    step.index = i;
    step.seq = i + 1;
    step.title = "Click " + std::to_string(i + 1);
    step.redacted = true;
    step.frame.file = recorder::storage::plain_frame_name(i + 1);
    step.frame.pixelWidth = 64;
    step.frame.pixelHeight = 48;
    m.steps.push_back(step);
  }
  m.recording.accounting.captured = steps;
  return m;
}

// Writes the guide's folder: a picture under every step's frame name and
// the manifest, after `edit` has changed its raw JSON.
inline void put_guide(const fs::path& store, const std::string& id, const recorder::manifest::Manifest& m,
                      const std::function<void(json::Value&)>& edit = {}) {
  const fs::path folder = store / id;
  fs::create_directories(folder);
  for (const auto& step : m.steps) {
    put(folder / step.frame.file, webp_picture(step.frame.pixelWidth, step.frame.pixelHeight,
                                               static_cast<std::uint8_t>(40 + 10 * step.seq)));
  }
  json::Value tree = json::Value::parse(recorder::manifest::recording_manifest_json(m));
  if (edit) edit(tree);
  put(folder / "manifest.json", tree.dump(2));
}

}  // namespace vorsel::files_fixture
