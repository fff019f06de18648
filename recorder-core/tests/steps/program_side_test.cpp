// The capture worker over the program's own side on the simulated desktop:
// a click or chord on a window of a never-recorded program is not recorded.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <variant>
#include <vector>

#include "../capture/sim_scenario.hpp"
#include "../settings/settings_fixture.hpp"
#include "platform/desktop/sim.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/steps/capture_worker.hpp"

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

}  // namespace program_side_test
}  // namespace recorder::steps
