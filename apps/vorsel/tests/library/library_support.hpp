#pragma once

// Guide folders, files and a server pairing for the library's tests.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/recording_folder.hpp"
#include "vorsel/library/program_library.hpp"

namespace vorsel::library::library_support {

namespace fs = std::filesystem;
namespace storage = recorder::storage;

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

inline std::string id_of(char c) { return std::string(32, c); }

// A finished recording of masked steps, one frame file per step.
inline recorder::manifest::Manifest guide_manifest(const std::optional<std::string>& title,
                                            const std::vector<std::string>& step_titles) {
  recorder::manifest::Manifest m;
  m.v = 1;
  m.recording.appVersion = "1.0.0";
  m.recording.startedAt = 1'772'697'600'000;
  m.recording.end = recorder::manifest::Finished{};
  m.recording.title = title;
  m.recording.displays.push_back({0, 0, 1920, 1080, 1});
  for (std::size_t i = 0; i < step_titles.size(); ++i) {
    recorder::records::Step step;
    step.index = i;
    step.seq = i + 1;
    step.title = step_titles[i];
    step.redacted = true;
    step.frame.file = storage::plain_frame_name(i + 1);
    m.steps.push_back(step);
  }
  m.recording.accounting.captured = step_titles.size();
  return m;
}

// `ms` orders the listing: newest save first.
inline void put_guide(const fs::path& store, const std::string& id, const recorder::manifest::Manifest& m,
               std::uint64_t ms = 1'800'000'000'000, const std::optional<std::string>& collection = std::nullopt) {
  const fs::path folder = store / id;
  fs::create_directories(folder);
  for (const auto& step : m.steps) put(folder / step.frame.file, "webp " + step.frame.file);
  // Ordered: the stored records are read member by member in their order.
  json::Ordered tree = json::Ordered::parse(recorder::manifest::recording_manifest_json(m));
  if (collection) tree["collection"] = *collection;
  put(folder / "manifest.json", tree.dump(2));
  const std::chrono::sys_time<std::chrono::milliseconds> saved{std::chrono::milliseconds(ms)};
  fs::last_write_time(folder / "manifest.json", std::chrono::file_clock::from_sys(saved));
}

// The pairing the test sets; unpaired while it holds none.
struct FakeServer final : ServerSide {
  std::mutex mutex;
  std::optional<Pairing> pairing;
  Reach now = Reach::inStep;
  std::vector<std::string> marked;
  std::optional<Pairing> paired() override {
    std::lock_guard lock(mutex);
    return pairing;
  }
  Reach reach() override {
    std::lock_guard lock(mutex);
    return now;
  }
  void mark_guide_deleted(const std::string& id) override {
    std::lock_guard lock(mutex);
    marked.push_back(id);
  }
};

}  // namespace vorsel::library::library_support
