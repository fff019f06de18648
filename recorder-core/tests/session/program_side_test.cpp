// The capture worker over the program's own side on the simulated desktop:
// a click or chord on a window of a never-recorded program is not recorded.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <variant>
#include <vector>

#include "../settings/settings_fixture.hpp"
#include "platform/desktop/sim.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "recorder/program/windows/tray_icon_rect.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/steps/capture_worker.hpp"
#include "recorder/wording/capture/naming/labels.hpp"
#include "system/sim_scenario.hpp"

namespace recorder::steps {
namespace program_side_test {

namespace desk = platform::desktop;

// An editor on the left, the password manager (a never-recorded program by
// default) on the right.
constexpr const char* kScenario = R"({
  "ownProcess": 100,
  "foreground": 10,
  "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true}],
  "processes": [{"pid": 7, "state": "running", "image": "/usr/bin/gedit"},
                {"pid": 8, "state": "running", "image": "/usr/bin/keepassxc"}],
  "windows": [
    {"id": 10, "process": 7, "visible": true, "bounds": [0, 0, 400, 300]},
    {"id": 20, "process": 8, "visible": true, "bounds": [500, 0, 400, 300]}]})";

// Takes the jobs the worker queues for capture, and captures none.
class JobsOffered final : public CaptureIntake {
 public:
  bool offer_capture_job(ClickJob job) override {
    std::lock_guard lock(mutex);
    points.push_back(job.point);
    jobs.push_back(std::move(job));
    return true;
  }
  std::vector<records::Point> taken() {
    std::lock_guard lock(mutex);
    return points;
  }
  // The element and secure-field checks a job asked for run on the
  // process's own workers over the installed desktop: they are waited for
  // before the desktop goes.
  void wait_for_checks() {
    std::lock_guard lock(mutex);
    for (auto& job : jobs) {
      if (!job.extras) continue;
      if (job.extras->lookup) (void)job.extras->lookup->recv_for(std::chrono::seconds(10));
      if (job.extras->secure) {
        if (auto* finding = std::get_if<platform::threads::Receiver<masking::SecureFinding>>(&*job.extras->secure)) {
          (void)finding->recv_for(std::chrono::seconds(10));
        }
      }
    }
  }

 private:
  std::mutex mutex;
  std::vector<records::Point> points;
  std::vector<ClickJob> jobs;
};

class ProgramSideNeverRecorded : public settings::testing_support::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    ASSERT_TRUE(desk::install(capture::testing::sim_of(kScenario)));
    session::session_flags().capture_phase.store(1);
    install_capture_intake(jobs);
  }
  void TearDown() override {
    jobs->wait_for_checks();
    install_capture_intake(nullptr);
    session::session_flags().capture_phase.store(0);
    desk::uninstall_for_tests();
    SettingsTest::TearDown();
  }
  std::shared_ptr<JobsOffered> jobs = std::make_shared<JobsOffered>();
};

TEST_F(ProgramSideNeverRecorded, AClickOrChordOnItsWindowIsNotRecorded) {
  auto side = program_pipeline_side();
  // By the process the hooks tell, and by the window under the point.
  EXPECT_TRUE(side->in_target(100, 100, 7u));
  EXPECT_FALSE(side->in_target(600, 100, 8u));
  EXPECT_FALSE(side->in_target(600, 100, std::nullopt));
  EXPECT_TRUE(side->never_recorded_process(8));
  EXPECT_FALSE(side->never_recorded_process(7));

  CaptureWorker worker(side);
  auto& ignored = session::session_flags().ignored_total;
  const auto before = ignored.load();
  worker.queue_click({}, ClickIntake{8, {600, 100}, {}, 1, false, std::nullopt});
  worker.queue_click({}, ClickIntake{std::nullopt, {650, 120}, {}, 1, false, std::nullopt});
  worker.queue_key_chord({}, ChordIntake{8, "Ctrl+C", {}, {600, 100}});
  EXPECT_EQ(ignored.load(), before + 2);
  EXPECT_TRUE(jobs->taken().empty());
  // The editor's chord is queued.
  worker.queue_key_chord({}, ChordIntake{7, "Ctrl+S", {}, {100, 100}});
  EXPECT_EQ(jobs->taken(), (std::vector<records::Point>{{100, 100}}));
  EXPECT_EQ(ignored.load(), before + 2);
}

// A click opens a dialog over what it pressed before its frame is asked
// for: the frame of the press carries the windows listed at the press, so
// that naming does not take the new dialog's title bar to lie over the
// pressed control; a press of which nothing was listed lists them now.
TEST_F(ProgramSideNeverRecorded, AFrameOfThePressCarriesTheWindowsListedAtThePress) {
  auto side = program_pipeline_side();
  side->note_press(5000);
  auto* sim = dynamic_cast<desk::SimDesktop*>(&desk::get());
  ASSERT_TRUE(sim);
  auto windows = sim->top_level_windows();
  desk::TopWindow dialog;
  dialog.id = 30;
  dialog.class_name = "#32770";
  dialog.process_id = 7;
  dialog.visible = true;
  dialog.caption = true;
  dialog.bounds = {50, 50, 300, 200};
  windows.insert(windows.begin(), dialog);
  sim->set_windows(windows);
  auto ids = [](const capture::FrameOutcome& frame) {
    std::vector<std::uint64_t> out;
    if (frame) {
      for (const auto& w : frame->target_windows) out.push_back(w.window);
    }
    return out;
  };
  const auto pressed = side->grab_at_press({}, 100, 100, 5000);
  ASSERT_TRUE(pressed);
  EXPECT_EQ(ids(pressed), (std::vector<std::uint64_t>{10, 20}));
  const auto unlisted = side->grab_at_press({}, 100, 100, 6000);
  ASSERT_TRUE(unlisted);
  EXPECT_EQ(ids(unlisted), (std::vector<std::uint64_t>{30, 10, 20}));
}

// The recognised text of a frame of the second display, at scale 2, placed
// as the program places it: naming finds the label under the click there,
// refuses the title bar of the window in front, and looks nowhere on the
// display the frame does not show.
TEST(PlaceFrameText, NamingFindsTheLabelOnTheFramesOwnDisplay) {
  namespace naming = capture::naming;
  const capture::displays::MonitorSample monitors[] = {{"A", 1, 0, 0, 1920, 1080, {}},
                                                       {"B", 2, 1920, 0, 3840, 2160, {}}};
  CapturedFrame frame;
  frame.area = {1920, 0, 1920, 1080};
  frame.scale = 2;
  frame.target_windows = {{1, 7, 2000, 100, 800, 600, false}};
  naming::MaskedFrameText text;
  text.lines = {{"Notes - Editor", {}, Box{360, 210, 400, 30}}, {"Save File", {}, Box{400, 600, 160, 30}}};
  place_frame_text(text, frame, monitors);
  EXPECT_EQ(text.windows, (std::vector<naming::OtherWindow>{{Box{2000, 100, 800, 600}, false}}));
  const auto recognised = naming::frame_boxes_in_points(text, {}, {});

  const auto save = naming::find_text_label(recognised, naming::PointRequest{2150, 307, std::nullopt});
  EXPECT_EQ(save.label, std::optional<std::string>("Save File"));
  EXPECT_EQ(save.reason, naming::kUnderClick);
  const auto near = naming::find_text_label(recognised, naming::NearClickRequest{2150, 320, Box{2110, 295, 100, 30}, {}});
  EXPECT_EQ(near.label, std::optional<std::string>("Save File"));
  EXPECT_EQ(near.reason, naming::kNearestLine);
  EXPECT_EQ(naming::find_text_label(recognised, naming::PointRequest{2200, 112, std::nullopt}).reason,
            naming::kInTitleBar);
  EXPECT_EQ(naming::find_text_label(recognised, naming::PointRequest{500, 300, std::nullopt}).reason,
            naming::kWrongDisplay);
}

// A window of each kind stands over an editor, with a line of text along
// its top, as the desktop lists them: only a window drawn with a title bar
// has its top refused; a popup menu's first item, a tooltip's or a
// drop-down list's first line is the text under the click.
TEST(PlaceFrameText, OnlyAWindowWithATitleBarHasItsTopRefused) {
  namespace naming = capture::naming;
  struct Row {
    const char* what;
    const char* window;  // the scenario's fields of the window in front
    std::optional<std::string> label;
    std::uint8_t reason;
  };
  const Row rows[] = {
      {"a popup menu", R"("class": "#32768", "topmost": true, "toolWindow": true)", "About", naming::kUnderClick},
      {"a tooltip", R"("class": "tooltips_class32", "topmost": true, "toolWindow": true)", "About", naming::kUnderClick},
      {"a drop-down list", R"("class": "ComboLBox", "topmost": true, "toolWindow": true)", "About", naming::kUnderClick},
      {"a dialog with a title bar", R"("class": "#32770", "caption": true)", std::nullopt, naming::kInTitleBar},
      {"a window with a title bar", R"("class": "Editor", "caption": true)", std::nullopt, naming::kInTitleBar},
  };
  const capture::displays::MonitorSample monitors[] = {{"1", 1, 0, 0, 1920, 1080, {}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto desktop = capture::testing::sim_of(std::string(R"({"ownProcess": 100,
      "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true}],
      "windows": [
        {"id": 30, "process": 7, "visible": true, "bounds": [200, 200, 300, 200], )") + row.window + R"(},
        {"id": 10, "class": "Editor", "process": 7, "visible": true, "caption": true, "bounds": [0, 0, 1920, 1040]}]})");
    CapturedFrame frame;
    frame.area = {0, 0, 1920, 1080};
    frame.target_windows = capture::windows::list_window_areas(*desktop);
    naming::MaskedFrameText text;
    text.lines = {{"About", {}, Box{210, 204, 60, 20}}};
    place_frame_text(text, frame, monitors);
    const auto found = naming::find_text_label(naming::frame_boxes_in_points(text, {}, {}),
                                               naming::PointRequest{230, 214, std::nullopt});
    EXPECT_EQ(found.label, row.label);
    EXPECT_EQ(found.reason, row.reason);
  }
}

// A panel along the bottom shows the program's tray icon and pops up its
// menu; the program hears the host use the icon at 10 s.
TEST(ClickMetTrayHost, OnlyAClickOnThePanelOrItsMenuAroundTheUse) {
  auto desktop = capture::testing::sim_of(R"({"ownProcess": 100,
    "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true}],
    "windows": [
      {"id": 30, "class": "#32768", "process": 555, "visible": true, "topmost": true, "bounds": [1700, 900, 200, 140]},
      {"id": 31, "class": "#32768", "process": 100, "visible": true, "topmost": true, "bounds": [0, 900, 200, 140]},
      {"id": 20, "class": "Shell_TrayWnd", "process": 555, "visible": true, "bounds": [0, 1040, 1920, 40]},
      {"id": 10, "class": "Editor", "process": 7, "visible": true, "bounds": [0, 0, 1920, 1040]}]})");
  windows::note_tray_host_use(10'000);
  struct Row {
    const char* what;
    double x, y;
    std::uint64_t at;
    bool met;
  };
  const Row rows[] = {
      {"the panel, just before", 1800, 1060, 9'950, true},
      {"the host's menu, a moment before the item was picked", 1750, 950, 8'500, true},
      {"the editor", 500, 500, 9'950, false},
      {"a menu of the program's own", 50, 950, 9'950, false},
      {"the panel, long before", 1800, 1060, 5'000, false},
      {"the panel, after the use", 1800, 1060, 11'500, false},
  };
  for (const Row& row : rows) EXPECT_EQ(click_met_tray_host(*desktop, row.x, row.y, row.at), row.met) << row.what;
  // What the window under the press was holds over what is there now.
  EXPECT_TRUE(click_met_tray_host(*desktop, 500, 500, 9'950, true)) << "the menu under the press has gone";
  EXPECT_FALSE(click_met_tray_host(*desktop, 1800, 1060, 9'950, false)) << "the panel came up after the press";
  EXPECT_FALSE(click_met_tray_host(*desktop, 500, 500, 5'000, true)) << "long before the use";
  EXPECT_TRUE(is_tray_host_window(*desktop, 30));
  EXPECT_TRUE(is_tray_host_window(*desktop, 20));
  EXPECT_FALSE(is_tray_host_window(*desktop, 31)) << "the program's own menu";
  EXPECT_FALSE(is_tray_host_window(*desktop, 10));
}

}  // namespace program_side_test
}  // namespace recorder::steps
