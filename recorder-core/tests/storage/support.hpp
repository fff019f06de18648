#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system/files.hpp"
#include "recorder/records/manifest/manifest.hpp"
#include "recorder/storage/recording_folder.hpp"
#include "testkit/testkit.hpp"

namespace storage_test {

namespace fs = std::filesystem;

// Real file calls on a fresh folder, with faults a test can arm.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::system::install_files(files); }
  void TearDown() override { platform::system::install_files(nullptr); }

  std::shared_ptr<platform::system::FaultFiles> files = std::make_shared<platform::system::FaultFiles>();
  testkit::TempFolder temp;
  fs::path root() const { return temp.path(); }
};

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

inline bool there(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

inline std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

inline const std::string kId = "0123456789abcdef0123456789abcdef";
inline const std::string kOtherId = "fedcba9876543210fedcba9876543210";

// A manifest with one display and a step per seq (frame step-<seq>.webp);
// `after` puts text steps with these seqs after the last step.
inline recorder::manifest::Manifest sample_manifest(const std::vector<std::uint64_t>& seqs,
                                                    const std::vector<std::uint64_t>& after = {},
                                                    const std::vector<std::uint64_t>& removed = {}) {
  recorder::manifest::Manifest m;
  m.v = 1;
  m.recording.appVersion = "1.0.0";
  m.recording.startedAt = 1'772'697'600'000;
  m.recording.end = recorder::manifest::Finished{};
  m.recording.displays.push_back({0, 0, 1920, 1080, 1});
  for (std::size_t i = 0; i < seqs.size(); ++i) {
    recorder::records::Step step;
    step.index = i;
    step.seq = seqs[i];
    step.title = "Click " + std::to_string(seqs[i]);
    step.frame.file = recorder::storage::plain_frame_name(seqs[i]);
    m.steps.push_back(step);
  }
  for (auto seq : after) {
    recorder::records::TextStep text;
    text.seq = seq;
    text.title = "Note " + std::to_string(seq);
    m.steps.back().after.push_back(text);
  }
  m.removed = removed;
  m.recording.accounting.captured = seqs.size();
  return m;
}

inline std::string manifest_text(const recorder::manifest::Manifest& m) {
  return recorder::manifest::recording_manifest_json(m);
}

// A folder holding the manifest and a frame per step.
inline void fill_folder(const fs::path& folder, const recorder::manifest::Manifest& m) {
  fs::create_directories(folder);
  for (const auto& step : m.steps) put(folder / step.frame.file, "webp " + step.frame.file);
  put(folder / "manifest.json", manifest_text(m));
}

// Runs `work` in a child process that is killed (it ends on the spot, as
// with kill -9: nothing unwinds) just before the file call matching `call`
// and `path_part` that comes after `skip` such calls. True when the child
// was stopped there; the folder then holds what the kill left.
inline bool killed_before(platform::system::FaultFiles& files, platform::system::FileCall call,
                          std::string path_part, int skip, const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    int seen = 0;
    files.on_call = [&](const platform::system::FaultFiles::Call& made) {
      if (made.call == call && made.path.find(path_part) != std::string::npos && seen++ == skip) ::_exit(0);
    };
    work();
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace storage_test
