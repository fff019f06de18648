// A library guide edited in review and saved back: the program starts on
// the GTK shell over a library of two guides made of real WebP pictures;
// guide A is opened for review and the review window comes up; a step of it
// is covered and the guide retitled, then saved back. The library then holds
// A under the same id with the new title and plain pictures only, and the
// folder of recordings is empty. With A opened and changed again, opening B
// answers that changes are on hand. The program runs in a process of its
// own (this program run again with one test).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/gtk/testing.hpp"
#include "platform/system/system.hpp"
#include "program_shell.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/records/manifest/frame_names.hpp"
#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/storage/probe.hpp"
#include "recorder/storage/recording_folder.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

using platform::shell::Shell;
namespace fs = std::filesystem;

namespace guide_review_e2e_test {

constexpr const char* kStep = "VORSEL_GUIDE_REVIEW_STEP";
const std::string kGuideA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kGuideB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

std::string picture(std::uint8_t shade) {
  std::vector<std::uint8_t> rgba(160 * 120 * 4, shade);
  for (std::size_t at = 3; at < rgba.size(); at += 4) rgba[at] = 255;
  return recorder::tables::encode_webp_at(rgba, 160, 120, 90).value();
}

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A finished guide of two steps, as the library keeps one.
void make_guide(const fs::path& folder, const std::string& title) {
  fs::create_directories(folder);
  recorder::manifest::Manifest m;
  m.v = 1;
  m.recording.appVersion = "1.5.1";
  m.recording.startedAt = 1'800'000'000'000;
  m.recording.end = recorder::manifest::Finished{};
  m.recording.title = title;
  m.recording.displays.push_back({0, 0, 160, 120, 1});
  for (std::uint64_t seq = 0; seq < 2; ++seq) {
    recorder::records::Step step;
    step.index = seq;
    step.seq = seq;
    step.title = "Click " + std::to_string(seq);
    step.frame.file = recorder::storage::plain_frame_name(seq);
    step.frame.pixelWidth = 160;
    step.frame.pixelHeight = 120;
    step.redacted = true;
    write(folder / step.frame.file, picture(static_cast<std::uint8_t>(60 + 80 * seq)));
    m.steps.push_back(step);
  }
  m.recording.accounting.captured = 2;
  write(folder / "manifest.json", recorder::manifest::recording_manifest_json(m));
}

std::optional<recorder::manifest::Manifest> manifest_in(const fs::path& folder) {
  auto probed = recorder::storage::probe_folder_manifest(folder);
  auto* readable = std::get_if<recorder::storage::probe::Readable>(&probed);
  if (!readable) return std::nullopt;
  return readable->manifest;
}

bool mapped(Shell& shell, const std::string& label) {
  GtkWindow* window = platform::shell::gtk::testing::gtk_window_of(shell, label);
  GdkWindow* gdk_window = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return gdk_window && gdk_window_is_viewable(gdk_window);
}

std::size_t folders_in(const fs::path& folder) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it) n += it->is_directory();
  return n;
}

TEST(GuideReviewEndToEnd, EditAndSaveBack) {
  const char* step = std::getenv(kStep);
  if (!step) GTEST_SKIP() << "a step of GuideReviewEndToEnd.AGuideIsEditedAndSavedBack";
  ASSERT_TRUE(platform::system::install(std::make_unique<platform::system::LinuxSystem>()));
  auto library = recorder::storage::library_dir();
  ASSERT_TRUE(library);
  make_guide(*library / kGuideA, "First guide");
  make_guide(*library / kGuideB, "Second guide");
  auto installed = vorsel::e2e::install_bare_program_shell();
  ASSERT_TRUE(installed) << installed.error().message;
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  auto& engine = recorder::session::session_service();
  const recorder::session::AppHandle app{&shell};

  vorsel::e2e::Script script;
  std::string opened, covered, saved, reopened;
  std::size_t recordings_left = 99;
  script.then("the start windows are made", [&] { return shell.has_window("main") && shell.has_window("home"); });
  script.then("guide A opens for review", [&] {
    auto answer = engine.open_guide_for_review(app, *library, kGuideA);
    opened = answer ? "ok" : std::string(name_of(answer.error()));
    return true;
  });
  script.then("the review window shows", [&] { return mapped(shell, "main"); });
  script.then("a step is covered and the guide retitled", [&] {
    auto steps = engine.list_session_steps();
    if (steps.size() != 2) {
      covered = "steps: " + std::to_string(steps.size());
      return true;
    }
    const auto url = steps[0]["frame"]["url"].get<std::string>();
    auto answer = engine.apply_cover_edit(recorder::review::Cover{url, {10, 10, 40, 30}});
    covered = answer ? "ok" : std::string(recorder::review::name_of(answer.error()));
    if (answer) covered += engine.store_draft_title(app, "Edited guide") ? "" : " untitled";
    return true;
  });
  script.then("it is saved back", [&] {
    auto answer = engine.store_draft_in_library(app, *library);
    saved = answer ? answer.value() : std::string(name_of(answer.error()));
    auto recordings = recorder::storage::sessions_dir();
    if (recordings) recordings_left = folders_in(*recordings);
    return true;
  });
  script.then("A opened and changed again keeps B out", [&] {
    if (!engine.open_guide_for_review(app, *library, kGuideA)) return true;
    (void)engine.store_draft_title(app, "Changed again");
    auto answer = engine.open_guide_for_review(app, *library, kGuideB);
    reopened = answer ? "ok" : std::string(name_of(answer.error()));
    return true;
  });
  script.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(script.failed, "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(opened, "ok");
  EXPECT_EQ(covered, "ok");
  EXPECT_EQ(saved, kGuideA);
  EXPECT_EQ(reopened, "changesOnHand");
  EXPECT_EQ(recordings_left, 0u);

  // What the save left behind (A's second copy is still held, under its id).
  auto guide = manifest_in(*library / kGuideA);
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->recording.title, "Edited guide");
  ASSERT_EQ(guide->steps.size(), 2u);
  EXPECT_EQ(guide->steps[0].frame.file, "step-000000.webp");
  for (const auto& entry : fs::directory_iterator(*library / kGuideA))
    EXPECT_FALSE(recorder::manifest::parse_covered_frame_name(entry.path().filename().string())) << entry.path();
  // The cover is burnt into the plain picture; the other step is as it was.
  auto bytes_of = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  EXPECT_NE(bytes_of(*library / kGuideA / "step-000000.webp"), picture(60));
  EXPECT_EQ(bytes_of(*library / kGuideA / "step-000001.webp"), picture(140));
  EXPECT_TRUE(manifest_in(*library / kGuideB));
}

TEST(GuideReviewEndToEnd, AGuideIsEditedAndSavedBack) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("GuideReviewEndToEnd.EditAndSaveBack", kStep, "guide-review"), 0);
}

}  // namespace guide_review_e2e_test
