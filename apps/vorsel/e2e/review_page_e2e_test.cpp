// The review window's page in the real program on the GTK shell: a
// recording of three steps, their pictures made by libwebp, is left behind
// by a process that dies; at the next start it waits in review, the review
// window is shown the way the steps flyout asks for it, the page lists the
// three steps with their pictures as the frame scheme serves them, and a
// name typed, a guide title typed and not left, a step deleted and an area
// blurred in the page reach the recording's folder and manifest.
// Each is a process of its own (this program run again with one test).

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "json/parse.hpp"
#include "own_process.hpp"
#include "page_call.hpp"
#include "platform/system/system.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "recorder/session/engine.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

using platform::shell::Shell;

namespace review_page_e2e_test {

using namespace std::chrono_literals;

constexpr const char* kStep = "VORSEL_REVIEW_PAGE_STEP";
constexpr int kWidth = 96;
constexpr int kHeight = 60;

// The JSON an answer's text holds, null when it holds none.
json::Value parsed(const std::string& text) {
  auto tree = json::parse_tree(text);
  return tree.ok() ? *tree : json::Value();
}

// The manifest in the recording's folder as written so far.
std::optional<recorder::manifest::StoredManifest> manifest_written(const json::Value& view) {
  if (!view["folder"].is_string()) return std::nullopt;
  std::ifstream in(std::filesystem::path(view["folder"].get<std::string>()) / "manifest.json", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto read = recorder::manifest::read_stored_manifest(text);
  const auto* stored = std::get_if<recorder::manifest::StoredManifest>(&read);
  if (!stored) return std::nullopt;
  return *stored;
}

std::size_t steps_written(const json::Value& view) {
  auto stored = manifest_written(view);
  return stored ? stored->manifest.steps.size() : 0;
}

// A page step that is done once its script answers `word`.
vorsel::e2e::PageSteps::Done answers(std::string word) {
  return [word = std::move(word)](const std::string& a) { return parsed(a) == word; };
}

TEST(ReviewPageEndToEnd, RecordThreeStepsThenDie) {
  const char* step = std::getenv(kStep);
  if (!step || std::string(step) != "record") GTEST_SKIP() << "a step of ReviewPageEndToEnd.ARecordingComesBackInReview";
  ASSERT_TRUE(platform::system::install(std::make_unique<platform::system::LinuxSystem>()));
  recorder::session::register_readiness_latch();
  auto& engine = recorder::session::session_service();
  ASSERT_TRUE(std::holds_alternative<recorder::manifest::Started>(engine.start({})));
  for (std::uint8_t i = 0; i < 3; ++i) {
    std::vector<std::uint8_t> rgba(kWidth * kHeight * 4, static_cast<std::uint8_t>(60 + 60 * i));
    recorder::storage::GuideStep capture;
    capture.wording.title = "Open part " + std::to_string(i + 1);
    capture.wording.verb = recorder::records::Verb::click;
    capture.redactions = std::vector<recorder::records::Mark>{};
    capture.click = {10.0 + i, 20};
    capture.capturedAt = 1'800'000'000'000 + i;
    capture.pixelWidth = kWidth;
    capture.pixelHeight = kHeight;
    engine.take_captured_step({}, capture, recorder::tables::encode_webp_at(rgba, kWidth, kHeight, 90).value());
  }
  auto written = [&] { return steps_written(engine.build_session_view()); };
  for (int i = 0; i < 500 && written() < 3; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(written(), 3u);
  ::raise(SIGKILL);
}

TEST(ReviewPageEndToEnd, ReviewTheRecording) {
  const char* step = std::getenv(kStep);
  if (!step || std::string(step) != "review") GTEST_SKIP() << "a step of ReviewPageEndToEnd.ARecordingComesBackInReview";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});

  vorsel::e2e::PageCall open_review("home", "open_review", R"({"index":null})");
  std::string shown;
  vorsel::e2e::PageSteps steps;
  steps.native("the recording waits stopped with its three steps", [&] {
    if (!shell.has_window("main") || !shell.has_window("home")) return false;
    const auto view = recorder::session::session_service().build_session_view();
    return view["state"]["phase"] == "stopped" && view["state"]["stepCount"] == 3;
  });
  steps.native("the review window is asked for as the panels ask", [&] { return open_review.answered(shell); });
  steps.in_page("the page lists the steps with their pictures", "main", R"JS(
    const pictures = [...document.querySelectorAll('.qm-review__item img')];
    if (pictures.length !== 3 || pictures.some((p) => !p.complete || p.naturalWidth === 0)) return null;
    // The editor's picture loads behind the one shown and takes its place once decoded.
    const editor = document.querySelector('.qm-review__picture');
    if (!editor || !editor.complete || editor.naturalWidth === 0) return null;
    return {
      schemes: pictures.map((p) => p.getAttribute('src').slice(0, 'http://qmframe.localhost/'.length)),
      widths: pictures.map((p) => p.naturalWidth),
      titles: [...document.querySelectorAll('.qm-review__item-title')].map((t) => t.textContent),
      editor: editor.naturalWidth,
      visible: document.visibilityState,
    };
  )JS",
                [&](const std::string& a) {
                  shown = a;
                  return parsed(a).is_object();
                });
  // Edits made in the page reach the recording's manifest through the
  // review commands and the saver.
  steps.in_page("the first step's name is typed and left", "main", R"JS(
    const name = document.querySelector('.qm-review__name');
    const first = document.querySelector('.qm-review__item[data-seq="0"]');
    if (!name || first?.getAttribute('aria-selected') !== 'true') return null;
    name.focus();
    name.value = 'Open the first part';
    name.dispatchEvent(new Event('input', { bubbles: true }));
    name.dispatchEvent(new FocusEvent('blur'));
    return 'typed';
  )JS",
                answers("typed"));
  std::optional<recorder::manifest::StoredManifest> written;
  std::filesystem::path third_frame;
  auto session_view = [] { return recorder::session::session_service().build_session_view(); };
  steps.native("the manifest holds the new name", [&] {
    const auto view = session_view();
    written = manifest_written(view);
    if (!written || written->manifest.steps.size() != 3 ||
        written->manifest.steps[0].rename != std::optional<std::string>("Open the first part"))
      return false;
    third_frame = std::filesystem::path(view["folder"].get<std::string>()) / written->manifest.steps[2].frame.file;
    return std::filesystem::exists(third_frame);
  });
  // The guide's title, typed and never left: what a kill would find on
  // disk a moment later already holds it.
  steps.in_page("the guide's title is typed and not left", "main", R"JS(
    const title = document.querySelector('.qm-save__title');
    if (!title) return null;
    title.focus();
    title.value = 'Pay the March invoices';
    title.dispatchEvent(new Event('input', { bubbles: true }));
    return 'typed';
  )JS",
                answers("typed"));
  steps.native("the manifest holds the title while the field is still in use", [&] {
    written = manifest_written(session_view());
    return written && written->manifest.recording.title == std::optional<std::string>("Pay the March invoices");
  });
  steps.in_page("the title field was never left", "main", R"JS(
    return document.activeElement?.classList.contains('qm-save__title') ? 'focused' : 'left';
  )JS",
                answers("focused"));
  steps.in_page("the third step is picked", "main", R"JS(
    const item = document.querySelector('.qm-review__item[data-seq="2"]');
    if (!item) return null;
    item.click();
    return 'picked';
  )JS",
                answers("picked"));
  steps.in_page("its deletion is asked for", "main", R"JS(
    if (document.querySelector('.qm-review__item[aria-selected="true"]')?.dataset.seq !== '2') return null;
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Delete step');
    if (!button) return null;
    button.click();
    return 'asked';
  )JS",
                answers("asked"));
  steps.in_page("the deletion is confirmed", "main", R"JS(
    const dialog = document.querySelector('[role="alertdialog"]');
    const button = dialog && [...dialog.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Delete');
    if (!button) return null;
    button.click();
    return 'confirmed';
  )JS",
                answers("confirmed"));
  steps.native("the manifest lists two steps and the third as removed", [&] {
    written = manifest_written(session_view());
    return written && written->manifest.steps.size() == 2 &&
           written->manifest.removed == std::vector<std::uint64_t>{2} && !std::filesystem::exists(third_frame);
  });
  steps.in_page("a blurred area is drawn from the keyboard", "main", R"JS(
    const named = (b, word) => [b.textContent.trim(), b.getAttribute('aria-label'), b.title].includes(word);
    const draw = document.querySelector('.qm-review__draw');
    if (!draw) {
      [...document.querySelectorAll('button')].find((b) => named(b, 'Blur an area'))?.click();
      return null;
    }
    draw.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    return 'drawn';
  )JS",
                answers("drawn"));
  std::filesystem::path covered;
  steps.native("the manifest shows a covered picture that is on disk", [&] {
    const auto view = session_view();
    auto now = manifest_written(view);
    if (!now) return false;
    for (const auto& step : now->manifest.steps) {
      if (step.frame.file.find("-covered-") == std::string::npos) continue;
      covered = std::filesystem::path(view["folder"].get<std::string>()) / step.frame.file;
      return std::filesystem::exists(covered);
    }
    return false;
  });
  std::string listed;
  steps.in_page("the page lists the two steps left", "main", R"JS(
    const titles = [...document.querySelectorAll('.qm-review__item-title')].map((t) => t.textContent);
    return titles.length === 2 ? titles : null;
  )JS",
                [&](const std::string& a) {
                  listed = a;
                  return parsed(a).is_array();
                });
  steps.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);
  // The page's call answers the JSON text of null.
  EXPECT_EQ(parsed(open_review.result()), "null");
  const std::string frame = "http://qmframe.localhost/";
  EXPECT_EQ(parsed(shown), (json::Value{{"schemes", json::Value::array({frame, frame, frame})},
                                        {"widths", json::Value::array({kWidth, kWidth, kWidth})},
                                        {"titles", json::Value::array({"Open part 1", "Open part 2", "Open part 3"})},
                                        {"editor", kWidth},
                                        {"visible", "visible"}}))
      << shown;
  EXPECT_EQ(parsed(listed), json::Value::array({"Open the first part", "Open part 2"})) << listed;
}

TEST(ReviewPageEndToEnd, ARecordingComesBackInReview) {
  if (std::getenv(kStep)) GTEST_SKIP();
  char folder[] = "/tmp/vorsel-review-page.XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  auto step = [&](const char* test, const char* which) {
    return vorsel::e2e::run_in_own_process(std::string("ReviewPageEndToEnd.") + test, [&] {
      setenv(kStep, which, 1);
      setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
      setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", folder, 1);
    });
  };
  // Killed: it never exits by itself.
  EXPECT_EQ(step("RecordThreeStepsThenDie", "record"), 128);
  EXPECT_EQ(step("ReviewTheRecording", "review"), 0);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace review_page_e2e_test
