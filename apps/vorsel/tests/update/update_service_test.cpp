// The update owner over a scripted updater, a fake clock and fake busy
// flags, on the headless shell.

#include "vorsel/update/update_service.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"
#include "platform/runtime.hpp"
#include "recorder/program/flags.hpp"
#include "recorder/program/program.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/system/facts.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"

namespace vorsel::update {
namespace update_service_test {

using namespace std::chrono_literals;
using recorder::dispatch::AppHandle;

constexpr const char* kAddress = "https://downloads.example.com/vorsel/update.json";

CheckAnswer found(std::string version, std::optional<std::string> notes = std::nullopt) {
  return CheckAnswer{CheckAnswer::Kind::found, FoundUpdate{std::move(version), std::move(notes), nullptr}};
}
CheckAnswer answer_of(CheckAnswer::Kind kind) { return CheckAnswer{kind, std::nullopt}; }

// Answers checks from a script (nothing once it runs out) and plays a
// download of scripted chunks.
struct FakeUpdater final : Updater {
  std::mutex mutex;
  std::deque<CheckAnswer> checks;
  std::vector<CheckOrigin> origins;
  int downloads = 0;
  int installs = 0;
  std::vector<std::uint64_t> chunks{10, 20};
  std::optional<std::uint64_t> total = 30;
  std::optional<UpdateReason> download_fails;
  // Runs after the last chunk, before the answer.
  std::function<void()> after_chunks;
  bool verified = true;
  std::shared_future<void> verify_gate;
  InstallAnswer installed{true, {"/opt/quellmark-vorsel/quellmark-vorsel", "--updated"}, std::nullopt};

  void script(CheckAnswer answer) {
    std::lock_guard lock(mutex);
    checks.push_back(std::move(answer));
  }
  CheckAnswer check(CheckOrigin origin) override {
    std::lock_guard lock(mutex);
    origins.push_back(origin);
    if (checks.empty()) return answer_of(CheckAnswer::Kind::nothing);
    auto next = std::move(checks.front());
    checks.pop_front();
    return next;
  }
  DownloadAnswer download(const FoundUpdate&, const OnChunk& on_chunk) override {
    {
      std::lock_guard lock(mutex);
      ++downloads;
    }
    for (auto length : chunks) on_chunk(length, total);
    if (after_chunks) after_chunks();
    if (download_fails) return DownloadAnswer{std::nullopt, download_fails};
    return DownloadAnswer{Package{{1, 2, 3}, nullptr}, std::nullopt};
  }
  bool verify(const Package&, const FoundUpdate&) override {
    if (verify_gate.valid()) verify_gate.wait();
    return verified;
  }
  InstallAnswer install(Package, const FoundUpdate&) override {
    std::lock_guard lock(mutex);
    ++installs;
    return installed;
  }
  int count(const int& field) {
    std::lock_guard lock(mutex);
    return field;
  }
  std::vector<CheckOrigin> checked() {
    std::lock_guard lock(mutex);
    return origins;
  }
};

class UpdateOwner : public ::testing::Test {
 protected:
  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
  testkit::LoopThread loop;
  AppHandle app{&loop.shell()};
  std::atomic<bool> automatic{true}, recording{false}, review{false}, run{false};
  std::mutex restart_mutex;
  std::vector<std::string> restarted;
  std::atomic<int> settled{0};
  std::shared_ptr<FakeUpdater> updater = std::make_shared<FakeUpdater>();
  std::unique_ptr<UpdateService> owner;
  // Last, so that its work is done before anything above goes.
  platform::Runtime runtime{platform::Runtime::Sizes{2, 4}};

  UpdateNeighbours neighbours() {
    UpdateNeighbours n;
    n.automatic_updates_on = [this] { return automatic.load(); };
    n.recording_under_way = [this] { return recording.load(); };
    n.review_under_way = [this] { return review.load(); };
    n.guided_run_under_way = [this] { return run.load(); };
    n.settle_before_restart = [this] { settled.fetch_add(1); };
    n.restart = [this](const std::vector<std::string>& line) {
      std::lock_guard lock(restart_mutex);
      restarted = line;
    };
    n.set_endpoint = [](json::Ordered& plugins, const std::string& address) {
      plugins["updater"]["endpoints"] = json::Ordered::array({address});
    };
    n.current_version = [] { return std::string("1.5.1"); };
    n.support_email = [] { return std::string("support@example.com"); };
    return n;
  }

  void SetUp() override {
    platform::set_clock_for_tests(clock);
    set_manifest_address_for_tests(std::string(kAddress));
    recorder::startup::install_program(recorder::startup::Program{{},
                                              [](std::string_view label) -> std::optional<platform::shell::WindowSpec> {
                                                if (label != "update") return std::nullopt;
                                                platform::shell::WindowSpec spec;
                                                spec.label = "update";
                                                spec.url = "update.html";
                                                spec.width = 440;
                                                spec.height = 204;
                                                return spec;
                                              },
                                              &runtime});
    owner = std::make_unique<UpdateService>(neighbours(), updater);
    // A page that hears every update://state.
    loop.on_loop([&] {
      platform::shell::WindowSpec page;
      page.label = "page";
      page.url = "page.html";
      ASSERT_TRUE(loop.shell().create_window(page).ok());
    });
  }
  void TearDown() override {
    recorder::startup::install_program({});
    platform::set_clock_for_tests(nullptr);
    set_manifest_address_for_tests(std::nullopt);
    recorder::dispatch::flags::update_installing = false;
  }

  json::Ordered state() { return owner->update_state(); }
  std::string phase() { return state()["phase"].get<std::string>(); }
  bool phase_becomes(const std::string& wanted) {
    return testkit::wait_until([&] { return phase() == wanted; });
  }
  std::size_t events() {
    std::size_t n = 0;
    for (const auto& e : loop.shell().events("page")) n += e.event == "update://state" ? 1 : 0;
    return n;
  }
  // Everything posted so far has run on the loop.
  void settle_loop() { loop.on_loop([] {}); }
  // The window opens by a post that follows the check's end.
  bool opens() {
    return testkit::wait_until([&] { return window_shown(); }, 2s);
  }
  bool stays_closed() {
    std::this_thread::sleep_for(100ms);
    return !window_shown();
  }
  bool window_shown() {
    settle_loop();
    bool shown = false;
    loop.on_loop([&] {
      auto v = loop.shell().is_visible("update");
      shown = loop.shell().has_window("update") && v.ok() && *v;
    });
    return shown;
  }
  // A check the user asked for lasts 0.9 s on the clock.
  void let_user_check_end() {
    ASSERT_TRUE(testkit::wait_until([] { return platform::fake_sleepers_for_tests() == 1; }));
    clock->advance(900ms);
  }
  void scheduled_check(CheckAnswer answer) {
    updater->script(std::move(answer));
    owner->start_update_check(app, CheckOrigin::schedule);
    ASSERT_TRUE(testkit::wait_until([&] { return phase() != "checking"; }));
    settle_loop();
  }
  void command_check(CheckAnswer answer) {
    updater->script(std::move(answer));
    owner->start_update_check(app, CheckOrigin::command);
    let_user_check_end();
    ASSERT_TRUE(testkit::wait_until([&] { return phase() != "checking"; }));
    settle_loop();
  }
};

// ------------------------------------------------------------ the address

struct AddressCase {
  std::string what;
  std::string text;
  std::optional<std::string> kept;
};

class ManifestAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ManifestAddress, OnlyAnHttpsAddressIsKept) {
  EXPECT_EQ(usable_manifest_address(GetParam().text), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ManifestAddress,
    ::testing::Values(AddressCase{"empty", "", std::nullopt}, AddressCase{"blanks", "  \t", std::nullopt},
                      AddressCase{"http", "http://downloads.example.com/vorsel/update.json", std::nullopt},
                      AddressCase{"upper case scheme", "HTTPS://downloads.example.com/vorsel/update.json", std::nullopt},
                      AddressCase{"no host", "https:///vorsel/update.json", std::nullopt},
                      AddressCase{"blank inside", "https://downloads.example.com/vor sel/update.json", std::nullopt},
                      AddressCase{"no scheme", "downloads.example.com/vorsel/update.json", std::nullopt},
                      AddressCase{"trimmed", "  https://downloads.example.com/vorsel/update.json\n", kAddress},
                      AddressCase{"plain", kAddress, kAddress}),
    testkit::named_by_what);

TEST_F(UpdateOwner, WithoutAnAddressNothingChecksAndTheConfigurationStays) {
  set_manifest_address_for_tests(std::string("http://downloads.example.com/vorsel/update.json"));
  EXPECT_FALSE(updater_available());
  EXPECT_FALSE(owner->updates_itself());
  EXPECT_EQ(state()["updater"], false);
  owner->start_update_check(app, CheckOrigin::command);
  owner->check_from_tray(app);
  owner->start_update_schedule(app);
  settle_loop();
  EXPECT_EQ(phase(), "idle");
  EXPECT_EQ(events(), 0u);
  EXPECT_EQ(platform::fake_sleepers_for_tests(), 0);
  EXPECT_FALSE(loop.shell().has_window("update"));
  json::Ordered plugins = {{"updater", {{"endpoints", {"https://elsewhere.example/u.json"}}}}};
  const json::Ordered before = plugins;
  owner->override_updater_config(plugins);
  EXPECT_EQ(plugins, before);

  set_manifest_address_for_tests(std::string(kAddress));
  EXPECT_TRUE(owner->updates_itself());
  owner->override_updater_config(plugins);
  EXPECT_EQ(plugins["updater"]["endpoints"], json::Ordered::array({kAddress}));
}

// ------------------------------------------------------------ state and its event

TEST_F(UpdateOwner, TheStateHasEveryKeyInOrderAndTheWindowFollowsTheNotes) {
  EXPECT_EQ(state().dump(),
            R"({"updater":true,"current":"1.5.1","phase":"idle","version":null,"notes":null,"downloaded":0,)"
            R"("total":null,"reason":null})");
  loop.on_loop([&] { owner->open_update_window(app); });
  auto height_becomes = [&](double wanted) {
    return testkit::wait_until([&] {
      double h = 0;
      loop.on_loop([&] { h = loop.shell().geometry("update")->height; });
      return h == wanted;
    });
  };
  command_check(found("2.0", "  Faster saving.\n"));
  EXPECT_EQ(state()["notes"], "Faster saving.");
  EXPECT_TRUE(height_becomes(kUpdateWindowHeightWithNotes));
  for (const auto& e : loop.shell().events("page")) EXPECT_TRUE(e.payload.is_null());
  // A window made for the offer takes the notes' size at once.
  loop.on_loop([&] { ASSERT_TRUE(loop.shell().close("update").ok()); });
  command_check(found("2.0", "Faster saving."));
  ASSERT_TRUE(opens());
  EXPECT_TRUE(height_becomes(kUpdateWindowHeightWithNotes));
  command_check(found("2.1", " \n\t "));
  EXPECT_TRUE(state()["notes"].is_null());
  EXPECT_TRUE(height_becomes(kUpdateWindowHeight));
  EXPECT_EQ(loop.shell().geometry("update")->width, kUpdateWindowWidth);
}

// ------------------------------------------------------------ check outcomes

TEST_F(UpdateOwner, AUserCheckShowsCheckingForAtLeastNineTenthsOfASecond) {
  updater->script(found("2.0"));
  owner->start_update_check(app, CheckOrigin::command);
  ASSERT_TRUE(testkit::wait_until([] { return platform::fake_sleepers_for_tests() == 1; }));
  clock->advance(899ms);
  EXPECT_EQ(phase(), "checking");
  clock->advance(1ms);
  EXPECT_TRUE(phase_becomes("available"));
  // A scheduled check ends as soon as the updater answers.
  scheduled_check(answer_of(CheckAnswer::Kind::nothing));
  EXPECT_EQ(phase(), "upToDate");
}

TEST_F(UpdateOwner, EachOutcomeSetsItsPhaseAndAFailedCheckKeepsTheFind) {
  scheduled_check(found("2.0", "Notes"));
  EXPECT_EQ(phase(), "available");
  scheduled_check(answer_of(CheckAnswer::Kind::failure));
  EXPECT_EQ(phase(), "checkFailed");
  EXPECT_EQ(state()["version"], "2.0");
  EXPECT_EQ(state()["notes"], "Notes");
  scheduled_check(answer_of(CheckAnswer::Kind::noPlatformEntry));
  EXPECT_EQ(phase(), "upToDate");
  EXPECT_TRUE(state()["version"].is_null());
  EXPECT_TRUE(state()["notes"].is_null());
  // Nothing is left to install.
  const auto sent = events();
  owner->install_update(app);
  EXPECT_EQ(phase(), "upToDate");
  EXPECT_EQ(events(), sent);
}

TEST_F(UpdateOwner, AFoundUpdateOpensTheWindowOnlyForTheSettingsCheck) {
  command_check(found("2.0"));
  EXPECT_TRUE(opens());
  loop.on_loop([&] { owner->hide_update_window(app); });
  EXPECT_TRUE(stays_closed());
  updater->script(found("2.0"));
  owner->start_update_check(app, CheckOrigin::tray);
  let_user_check_end();
  ASSERT_TRUE(phase_becomes("available"));
  EXPECT_TRUE(stays_closed());
  EXPECT_EQ(updater->checked(), (std::vector<CheckOrigin>{CheckOrigin::command, CheckOrigin::tray}));
}

// ------------------------------------------------------------ schedule and offer

struct DueCase {
  std::string what;
  std::int64_t after_ms;
  bool automatic;
  bool checks;
};

class UpdateOwnerDue : public UpdateOwner, public ::testing::WithParamInterface<DueCase> {};

TEST_P(UpdateOwnerDue, APassChecksOnlyWhenACheckIsDue) {
  const auto& c = GetParam();
  scheduled_check(answer_of(CheckAnswer::Kind::nothing));
  clock->set_now_ms(clock->now_ms() + c.after_ms);
  automatic = c.automatic;
  owner->check_updates_when_due(app);
  ASSERT_TRUE(testkit::wait_until([&] { return phase() != "checking"; }));
  EXPECT_EQ(updater->checked().size(), c.checks ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Passes, UpdateOwnerDue,
                         ::testing::Values(DueCase{"one second short of six hours", 21'599'000, true, false},
                                           DueCase{"six hours", 21'600'000, true, true},
                                           DueCase{"clock set back", -1'000, true, true},
                                           DueCase{"automatic updates off", 21'600'000, false, false}),
                         testkit::named_by_what);

TEST_F(UpdateOwner, APassDoesNotCheckWhileTheWindowShows) {
  loop.on_loop([&] { owner->open_update_window(app); });
  owner->check_updates_when_due(app);
  settle_loop();
  EXPECT_EQ(phase(), "idle");
  loop.on_loop([&] { owner->hide_update_window(app); });
  owner->check_updates_when_due(app);
  ASSERT_TRUE(phase_becomes("upToDate"));
}

TEST_F(UpdateOwner, AScheduledFindWaitsUntilNothingIsUnderWay) {
  recording = true;
  scheduled_check(found("2.0"));
  EXPECT_TRUE(stays_closed());
  recording = false;
  review = true;
  owner->offer_found_update(app);
  EXPECT_TRUE(stays_closed());
  review = false;
  owner->check_updates_when_due(app);
  EXPECT_TRUE(opens());
  // Offered once only.
  loop.on_loop([&] { owner->hide_update_window(app); });
  owner->offer_found_update(app);
  EXPECT_TRUE(stays_closed());
}

TEST_F(UpdateOwner, AWindowARecordingPutAwayComesBackOnceNothingIsUnderWay) {
  command_check(found("2.0"));
  ASSERT_TRUE(opens());
  recording = true;
  loop.on_loop([&] { owner->hide_update_window(app); });
  owner->check_updates_when_due(app);
  EXPECT_TRUE(stays_closed());
  recording = false;
  review = true;
  owner->check_updates_when_due(app);
  EXPECT_TRUE(stays_closed());
  review = false;
  owner->check_updates_when_due(app);
  EXPECT_TRUE(opens());
  // Put away by the user, it stays away through later recordings.
  owner->dismiss_found_update(app);
  loop.on_loop([&] { owner->hide_update_window(app); });
  owner->check_updates_when_due(app);
  EXPECT_TRUE(stays_closed());
}

TEST_F(UpdateOwner, LaterStopsTheOfferOfThatVersionOnly) {
  scheduled_check(found("2.0"));
  ASSERT_TRUE(opens());
  owner->dismiss_found_update(app);
  EXPECT_TRUE(stays_closed());
  EXPECT_EQ(phase(), "available");
  scheduled_check(found("2.0"));
  EXPECT_TRUE(stays_closed());
  scheduled_check(found("2.1"));
  EXPECT_TRUE(opens());
  owner->dismiss_found_update(app);
  // The Settings button's check opens the window whatever was dismissed.
  command_check(found("2.1"));
  EXPECT_TRUE(opens());
}

TEST_F(UpdateOwner, DismissingWhileUpToDateForgetsNoEarlierDismissal) {
  scheduled_check(found("2.0"));
  owner->dismiss_found_update(app);
  scheduled_check(answer_of(CheckAnswer::Kind::nothing));
  owner->dismiss_found_update(app);
  EXPECT_EQ(phase(), "upToDate");
  scheduled_check(found("2.0"));
  EXPECT_TRUE(stays_closed());
}

TEST_F(UpdateOwner, TheScheduleStartsOnceAndChecksTenSecondsAfterSetUp) {
  // The schedule's thread outlives the test: it runs over an owner that is
  // never destroyed, and ends when its pass fails.
  std::atomic<bool> end{false};
  auto n = neighbours();
  n.automatic_updates_on = [&end] {
    if (end.load()) throw std::runtime_error("the schedule's test is over");
    return true;
  };
  auto* kept = new UpdateService(std::move(n), updater);
  kept->start_update_schedule(app);
  kept->start_update_schedule(app);
  ASSERT_TRUE(testkit::wait_until([] { return platform::fake_sleepers_for_tests() == 1; }));
  clock->advance(9'999ms);
  EXPECT_TRUE(updater->checked().empty());
  clock->advance(1ms);
  ASSERT_TRUE(testkit::wait_until([&] { return updater->checked().size() == 1; }));
  ASSERT_TRUE(testkit::wait_until([&] { return kept->update_state()["phase"] == "upToDate"; }));
  ASSERT_TRUE(testkit::wait_until([] { return platform::fake_sleepers_for_tests() == 1; }));
  end = true;
  clock->advance(5'000ms);
  ASSERT_TRUE(testkit::wait_until([] { return platform::fake_sleepers_for_tests() == 0; }));
  // The failed pass left the record usable.
  EXPECT_EQ(kept->update_state()["phase"], "upToDate");
}

// ------------------------------------------------------------ install

TEST_F(UpdateOwner, AnInstallIsRefusedWhileSomethingIsUnderWay) {
  scheduled_check(found("2.0"));
  const std::array<std::pair<std::atomic<bool>*, const char*>, 3> flags{
      {{&review, "review"}, {&recording, "recording"}, {&run, "run"}}};
  for (auto [flag, reason] : flags) {
    *flag = true;
    owner->install_update(app);
    EXPECT_EQ(phase(), "failed");
    EXPECT_EQ(state()["reason"], reason);
    *flag = false;
  }
  EXPECT_EQ(updater->count(updater->downloads), 0);
}

TEST_F(UpdateOwner, ChunksWithinATenthOfASecondSendOneEventThenInstalling) {
  scheduled_check(found("2.0"));
  updater->chunks = std::vector<std::uint64_t>(50, 100);
  updater->total = std::nullopt;
  std::promise<void> open;
  updater->verify_gate = open.get_future().share();
  const auto before = events();
  owner->install_update(app);
  ASSERT_TRUE(phase_becomes("installing"));
  // downloading, the first chunk, installing.
  EXPECT_TRUE(testkit::wait_until([&] { return events() == before + 3; }));
  EXPECT_EQ(state()["downloaded"], 5000);
  EXPECT_TRUE(state()["total"].is_null());
  EXPECT_TRUE(recorder::dispatch::flags::update_installing.load());
  // Neither a check nor another install starts meanwhile.
  owner->start_update_check(app, CheckOrigin::command);
  owner->install_update(app);
  EXPECT_EQ(phase(), "installing");
  EXPECT_EQ(events(), before + 3);
  open.set_value();
  ASSERT_TRUE(testkit::wait_until([&] { return settled.load() == 1; }));
  std::lock_guard lock(restart_mutex);
  EXPECT_EQ(restarted, (std::vector<std::string>{"/opt/quellmark-vorsel/quellmark-vorsel", "--updated"}));
}

TEST_F(UpdateOwner, TheTrayDuringADownloadOnlyOpensTheWindow) {
  scheduled_check(found("2.0"));
  owner->dismiss_found_update(app);
  std::promise<void> open;
  updater->verify_gate = open.get_future().share();
  owner->install_update(app);
  ASSERT_TRUE(phase_becomes("installing"));
  owner->check_from_tray(app);
  EXPECT_TRUE(opens());
  EXPECT_EQ(updater->checked().size(), 1u);
  open.set_value();
  ASSERT_TRUE(testkit::wait_until([&] { return settled.load() == 1; }));
}

struct FailureCase {
  std::string what;
  std::optional<UpdateReason> download_fails;
  bool verified;
  InstallAnswer installed;
  json::Ordered reason;
};

class UpdateOwnerFailure : public UpdateOwner, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UpdateOwnerFailure, AFailedAttemptKeepsTheUpdateForTryAgain) {
  const auto& c = GetParam();
  scheduled_check(found("2.0"));
  updater->download_fails = c.download_fails;
  updater->verified = c.verified;
  updater->installed = c.installed;
  owner->install_update(app);
  ASSERT_TRUE(phase_becomes("failed"));
  EXPECT_EQ(state()["reason"], c.reason);
  EXPECT_EQ(state()["version"], "2.0");
  EXPECT_EQ(settled.load(), 0);
  EXPECT_FALSE(recorder::dispatch::flags::update_installing.load());
  owner->install_update(app);
  ASSERT_TRUE(testkit::wait_until([&] { return updater->count(updater->downloads) == 2; }));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UpdateOwnerFailure,
    ::testing::Values(
        FailureCase{"network", UpdateReason::network, true, {true, {"x"}, std::nullopt}, "network"},
        FailureCase{"unverified", std::nullopt, false, {true, {"x"}, std::nullopt}, "unverified"},
        FailureCase{"not replaced", std::nullopt, true, {false, {}, UpdateReason::notReplaced}, "notReplaced"},
        FailureCase{"unknown install failure", std::nullopt, true, {false, {}, std::nullopt}, nullptr}),
    testkit::named_by_what);

TEST_F(UpdateOwner, ARecordingStartedDuringTheDownloadStopsTheInstall) {
  scheduled_check(found("2.0"));
  updater->after_chunks = [this] { recording = true; };
  owner->install_update(app);
  ASSERT_TRUE(phase_becomes("failed"));
  EXPECT_EQ(state()["reason"], "recording");
  EXPECT_EQ(updater->count(updater->installs), 0);
  updater->after_chunks = nullptr;
  recording = false;
  owner->install_update(app);
  ASSERT_TRUE(testkit::wait_until([&] { return settled.load() == 1; }));
  EXPECT_EQ(updater->count(updater->downloads), 2);
}

// ------------------------------------------------------------ help

TEST_F(UpdateOwner, HelpAnswersTheSupportAddressAndTheSystemLine) {
  const auto view = owner->help_view();
  EXPECT_EQ(view["app"], "vorsel");
  EXPECT_EQ(view["sender"].dump(), R"({"availability":"unavailable","replyTo":null,"asksReplyTo":false})");
  EXPECT_EQ(view["supportEmail"], "support@example.com");
  EXPECT_EQ(view["details"], recorder::system::describe_system());
}

// The line Help shows, in a process settled on Italian: the simulated
// desktop's Windows builds either side of 11 without a display version, and
// the X11 desktop's record, which has neither build nor version.
[[noreturn]] void help_lines_in_italian() {
  recorder::words::settle_process_language(recorder::words::AppLanguage::it);
  auto desktop = std::make_unique<platform::desktop::SimDesktop>();
  auto* sim = desktop.get();
  if (!platform::desktop::install(std::move(desktop)).ok()) std::exit(2);
  UpdateNeighbours n;
  n.support_email = [] { return std::string("support@example.com"); };
  UpdateService owner(std::move(n), nullptr);
  // The product's name and version as this build states them.
  const std::string product = recorder::words::product_name().name + " " + recorder::words::product_name().version;
  const std::pair<platform::desktop::SystemFacts, std::string> cases[] = {
      {{"windows", "21999", std::nullopt}, product + ", Windows 10, Italian"},
      {{"windows", "22000", std::nullopt}, product + ", Windows 11, Italian"},
      {{"linux", std::nullopt, std::nullopt}, product + ", Linux, Italian"},
  };
  bool ok = true;
  for (const auto& [facts, line] : cases) {
    sim->set_system(facts);
    const auto details = owner.help_view()["details"].get<std::string>();
    if (details != line) {
      std::fprintf(stderr, "got \"%s\", wanted \"%s\"\n", details.c_str(), line.c_str());
      ok = false;
    }
  }
  std::exit(ok ? 0 : 1);
}

TEST(HelpLineDeathTest, NamesTheWindowsReleaseByBuildAndLinuxWithoutAVersion) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(help_lines_in_italian(), ::testing::ExitedWithCode(0), "");
}

}  // namespace update_service_test
}  // namespace vorsel::update
