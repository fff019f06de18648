// The real recogniser in a process of its own (this program run again with
// one test) whose home, XDG and temporary folders are fresh: reading a frame
// must leave no file behind in any of them. The child's environment is the
// parent's without any ORT_* variable, so only the recogniser's own start
// can keep the runtime from writing its device id and event store.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/ocr/drawn_text.hpp"
#include "capture/ocr/engine/engine.hpp"
#include "capture/ocr/worker.hpp"
#include "recorder/ocr/capture/ocr/runtime_telemetry.hpp"
#include "recorder/wording/capture/text/words.hpp"
#include "testkit/testkit.hpp"

extern char** environ;

namespace recorder::capture::ocr {
namespace runtime_files_test {

constexpr const char* kReportFile = "VORSEL_RUNTIME_FILES_REPORT";

// The folders the child is given, under its user folder.
const std::vector<std::pair<const char*, const char*>> kFolders = {
    {"HOME", "home"},          {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
    {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"},  {"XDG_RUNTIME_DIR", "run"},
    {"TMPDIR", "tmp"}};

bool replaced(std::string_view entry) {
  if (entry.starts_with("ORT_") || entry.starts_with("GTEST_") || entry.starts_with(kReportFile)) return true;
  for (const auto& [name, folder] : kFolders) {
    if (entry.starts_with(std::string(name) + "=")) return true;
  }
  return false;
}

// The child: reads one line with the real models and writes what it found
// to the report file, outside the folders under watch.
TEST(RuntimeFilesChild, ReadsAFrame) {
  const char* report = std::getenv(kReportFile);
  if (!report) GTEST_SKIP() << "started only by RuntimeFiles";
  std::ofstream out(report);
  out << "silenced " << runtime_telemetry_silenced() << "\n";
  testing::DrawnFrame frame(640, 160);
  testing::draw_text(frame, "Open the settings", 40, 90, 24);
  RecognitionQueue queue([] { return std::unique_ptr<engine::TextReader>(engine::ocr_engine_new()); });
  queue.set_allowance_for_tests([](bool) { return std::chrono::nanoseconds(std::chrono::minutes(10)); });
  auto answer = queue.recognize({frame.pixels, frame.width, frame.height},
                                [](std::string_view text) { return text::word_spans(text); });
  out << "backend " << int{queue.backend()} << "\n";
  out << "read " << (answer && !answer->empty()) << "\n";
}

TEST(RuntimeFiles, TheRealRecogniserLeavesNoFileInAFreshHome) {
  testkit::TempFolder folder;
  const auto user = folder.path() / "user";
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    if (!replaced(*e)) entries.emplace_back(*e);
  }
  for (const auto& [name, sub] : kFolders) {
    std::filesystem::create_directories(user / sub);
    entries.push_back(std::string(name) + "=" + (user / sub).string());
  }
  const auto report = folder.path() / "report";
  entries.push_back(std::string(kReportFile) + "=" + report.string());
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string program = "/proc/self/exe";
  std::string filter = "--gtest_filter=RuntimeFilesChild.*";
  char* argv[] = {program.data(), filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed, status " << status;

  std::ifstream in(report);
  std::stringstream said;
  said << in.rdbuf();
  // The runtime was really loaded and read the frame, with the setting made
  // by the child itself.
  EXPECT_EQ(said.str(), "silenced 1\nbackend 1\nread 1\n");

  std::vector<std::string> made;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(user)) {
    const auto relative = std::filesystem::relative(entry.path(), user);
    bool given = entry.is_directory() && std::distance(relative.begin(), relative.end()) == 1;
    if (!given) made.push_back(relative.string());
  }
  EXPECT_EQ(made, std::vector<std::string>{});
}

}  // namespace runtime_files_test
}  // namespace recorder::capture::ocr
