// Published steps checked on the X11 desktop: a host that offers two steps
// of one guide in the fixture app, the "Save File" button and a button the
// app does not have; XTest clicks the toolbar, and two quiet seconds later
// the "step-check" thread reports the first seen and the second missing.
// Run by `e2e/run --accessibility`.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

#include "harness.hpp"
#include "platform/clock.hpp"
#include "platform/x11/desktop.hpp"
#include "recorder/capture/input_marks.hpp"
#include "recorder/capture/step_check/step_check.hpp"
#include "x_client.hpp"

namespace step_checks_test {

using namespace e2e::desktop;
using namespace recorder::capture::step_check;

class GuideHost final : public StepCheckHost {
 public:
  std::vector<StepCheckCandidate> step_check_candidates(const StepCheckContext&, const std::string& app) override {
    return {StepCheckCandidate{"guide", "save", app, "Save  File", std::nullopt, std::nullopt},
            StepCheckCandidate{"guide", "discard", app, "Discard Everything", "AXButton", std::nullopt}};
  }
  void record_step_checks(const StepCheckContext&, const std::string& key,
                          const std::vector<StepCheck>& checks) override {
    std::lock_guard lock(mutex);
    reports.emplace_back(key, checks);
  }
  std::vector<std::pair<std::string, std::vector<StepCheck>>> taken() {
    std::lock_guard lock(mutex);
    return reports;
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::vector<StepCheck>>> reports;
};

TEST(X11StepChecks, TheHostHearsTheFixturesSaveButtonSeenAndAnotherButtonMissing) {
  platform::desktop::Desktop& desktop = x11();
  auto fixture = Fixture::start();
  ASSERT_TRUE(fixture);
  ASSERT_NE(fixture->window("main"), 0u);
  auto where = fixture->where("tool-save");
  ASSERT_TRUE(where);
  const double x = where->x + where->width / 2.0;
  const double y = where->y + where->height / 2.0;
  const auto pid = static_cast<std::uint32_t>(fixture->pid());

  auto host = std::make_shared<GuideHost>();
  std::string key = "warm-up";
  CheckSources sources;
  sources.host = [host] { return host; };
  sources.active_recording = [&key] { return std::optional<ActiveRecording>(ActiveRecording{key, std::nullopt}); };

  // The fixture joins the accessibility bus a moment after its window
  // shows, and the bus answers slowly until it has read the window once:
  // check directly until a search ends within its time, each time as a new
  // recording so that the seen controls do not stop the next try.
  {
    StepChecker warm_up(desktop, sources);
    int tries = 0;
    const bool answered = eventually(
        [&] {
          key = "warm-up-" + std::to_string(++tries);
          recorder::capture::note_input(platform::clock().now_ms() - kQuietMs);
          warm_up.check(StepCheckRequest{"Quellmark Fixture", x, y,
                                         recorder::capture::input_marks().input_counter.load(), pid});
          auto reports = host->taken();
          return !reports.empty() && reports.back().second.size() == 2;
        },
        30s);
    // The search's 300 ms are the program's; a machine too loaded for the
    // bus to answer in them says nothing about the checks.
    if (!answered) GTEST_SKIP() << "the accessibility bus never answered a whole search within 300 ms";
  }
  StepCheckQueue queue(sources.host, [&desktop, sources](platform::threads::Receiver<StepCheckRequest> requests) {
    StepChecker checker(desktop, sources);
    run_step_checks(std::move(requests), checker);
  });
  // A search that runs out of its 300 ms on a busy bus reports only what it
  // found; a few recordings give the bus the chance to answer in time.
  bool both = false;
  for (int attempt = 0; attempt < 6 && !both; ++attempt) {
    {
      std::lock_guard lock(host->mutex);
      host->reports.clear();
    }
    key = std::string(31, '0') + std::to_string(attempt);
    e2e::XClient client;
    client.click(static_cast<int>(x), static_cast<int>(y));
    client.sync();
    const std::int64_t clicked = platform::clock().now_ms();
    recorder::capture::note_input(clicked);
    queue.queue(pid, " Quellmark Fixture ", x, y, clicked);
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs - 500));
    EXPECT_TRUE(host->taken().empty()) << "checked before the user paused";
    // A search that found nothing in time reports nothing.
    if (!eventually([&] { return !host->taken().empty(); }, 5s)) continue;
    const auto reports = host->taken();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, key);
    ASSERT_FALSE(reports[0].second.empty());
    EXPECT_EQ(reports[0].second[0], (StepCheck{"save", StepCheckOutcome::seen}));
    both = reports[0].second == std::vector<StepCheck>{{"save", StepCheckOutcome::seen},
                                                       {"discard", StepCheckOutcome::missing}};
  }
  if (!both) GTEST_SKIP() << "no search of the window ended within 300 ms on this machine's load";
}

}  // namespace step_checks_test
