// The guides that can run here, read from the turned-on libraries' folders,
// and starting a run of one: over real guide folders of WebP pictures, the
// program's library, the run frame on the headless shell and the simulated
// desktop, and a fake clock.

#include "vorsel/run/program_run.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "files/support/guide_fixture.hpp"
#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"
#include "platform/shell/headless.hpp"
#include "platform/system/system.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/session/capture/records/install.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/session/runs/pending.hpp"
#include "recorder/storage/imports.hpp"
#include "recorder/storage/place.hpp"
#include "recorder/storage/run_steps.hpp"
#include "recorder/storage/system/guide_pictures.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/library/program_library.hpp"

namespace vorsel::run {
namespace program_run_test {

namespace fs = std::filesystem;
namespace fixture = vorsel::files_fixture;
namespace runs = recorder::runs;
namespace storage = recorder::storage;
using namespace std::chrono_literals;
using library::Library;

constexpr char kDesktop[] = R"({
  "displays": [{"id": "L", "bounds": [0, 0, 1920, 1080], "workArea": [0, 0, 1920, 1040], "scale": 1, "primary": true}]})";

// A guide of `steps` masked steps, in the Windows apps named (none past the
// list).
recorder::manifest::Manifest guide(const std::string& title, std::size_t steps,
                                   const std::vector<std::string>& apps = {},
                                   std::optional<std::string> system = std::nullopt) {
  auto m = fixture::guide_manifest(title, steps);
  for (std::size_t i = 0; i < apps.size() && i < steps; ++i)
    m.steps[i].app = recorder::records::StepApp{apps[i], "C:\\Apps\\" + apps[i] + ".exe", std::nullopt};
  if (system) m.recording.system = recorder::manifest::System{*system, std::nullopt, std::nullopt, std::nullopt};
  return m;
}

// The guide's folder, its manifest last changed at `ms`.
void put_at(const fs::path& store, const std::string& id, const recorder::manifest::Manifest& m,
            std::int64_t ms = 1'800'000'000'000) {
  fixture::put_guide(store, id, m);
  const std::chrono::sys_time<std::chrono::milliseconds> at{std::chrono::milliseconds(ms)};
  fs::last_write_time(store / id / "manifest.json", std::chrono::file_clock::from_sys(at));
}

class ProgramRunTest : public ::testing::Test {
 protected:
  testkit::TempFolder data;
  testkit::TempFolder elsewhere;
  std::unique_ptr<library::ProgramLibrary> library;
  std::unique_ptr<ProgramRun> run;
  platform::shell::HeadlessShell shell;
  platform::desktop::SimDesktop* desk = nullptr;
  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();

  void SetUp() override {
    platform::system::uninstall_for_tests();
    auto system = std::make_unique<platform::system::MemorySystem>();
    system->data_home = data.str();
    ASSERT_TRUE(platform::system::install(std::move(system)).ok());
    platform::desktop::uninstall_for_tests();
    auto made = platform::desktop::SimDesktop::from_scenario_text(kDesktop);
    ASSERT_TRUE(made.ok());
    desk = made->get();
    ASSERT_TRUE(platform::desktop::install(std::move(*made)).ok());
    recorder::capture::step_records::install_step_records();
    platform::set_clock_for_tests(clock);
    runs::reset_run_frame_for_tests();
    flags().run_under_way.store(false);
    flags().capture_phase.store(0);
    (void)recorder::runs::pending_run_slot().take();
    library = std::make_unique<library::ProgramLibrary>(library::ProgramLibrary::Options{});
    run = std::make_unique<ProgramRun>(ProgramRun::Options{library.get(), nullptr, {}});
    fs::create_directories(local());
  }
  void TearDown() override {
    runs::end_guided_run(app());
    EXPECT_TRUE(testkit::wait_until([&] { return !flags().run_under_way.load(); }));
    std::this_thread::sleep_for(50ms);
    shell.run_pending();
    runs::reset_run_frame_for_tests();
    (void)recorder::runs::pending_run_slot().take();
    flags().capture_phase.store(0);
    storage::install_guide_steps_to_recorded_steps(nullptr);
    storage::install_step_metadata_writer(nullptr);
    platform::set_clock_for_tests(nullptr);
    platform::desktop::uninstall_for_tests();
    platform::system::uninstall_for_tests();
  }

  static recorder::session::SessionFlags& flags() { return recorder::session::session_flags(); }
  AppHandle app() { return AppHandle{&shell}; }
  fs::path local() { return *storage::library_dir(); }
  // The folder library at `elsewhere`, recorded as chosen; its store.
  fs::path place_folder() {
    EXPECT_TRUE(storage::write_library_place(elsewhere.path()).ok());
    return storage::library_dir_in(elsewhere.path());
  }
  std::string listed() { return run->library_journeys(app()).dump(); }
  static bool slot_empty() { return recorder::runs::pending_run_slot().take() == nullptr; }
  std::optional<std::string> running_guide() {
    auto card = runs::current_run_card();
    if (!card) return std::nullopt;
    return card->guide;
  }
};

// ---------------------------------------------------------------- listing

TEST_F(ProgramRunTest, ListsTheTurnedOnLibrariesInOrderEachItemWithItsLibrary) {
  const auto folder = place_folder();
  put_at(local(), fixture::id_of('a'), guide("Send an invoice", 2, {"Mail"}));
  put_at(folder, fixture::id_of('b'), guide("Book a room", 1));
  ASSERT_TRUE(library->store_library_on(Library::folder, false));
  EXPECT_EQ(listed(), R"([{"library":"local","id":")" + fixture::id_of('a') +
                          R"(","title":"Send an invoice","stepCount":2,"apps":["Mail"]}])");

  ASSERT_TRUE(library->store_library_on(Library::folder, true));
  EXPECT_EQ(listed(), R"([{"library":"local","id":")" + fixture::id_of('a') +
                          R"(","title":"Send an invoice","stepCount":2,"apps":["Mail"]},)"
                          R"({"library":"folder","id":")" +
                          fixture::id_of('b') + R"(","title":"Book a room","stepCount":1,"apps":[]}])");
}

TEST_F(ProgramRunTest, LeavesOutWhatCannotRunHereAndListsTheRest) {
  put_at(local(), fixture::id_of('a'), guide("Made on a Mac", 1, {}, "macos"));
  auto unmasked = guide("Nothing masked", 2);
  for (auto& step : unmasked.steps) step.redacted = false;
  put_at(local(), fixture::id_of('b'), unmasked);
  put_at(local(), fixture::id_of('c'), guide("Locked", 1));
  auto lock = storage::lock_folder(local() / fixture::id_of('c') / ".lock");
  ASSERT_TRUE(lock);
  put_at(local(), "not-a-guide-id", guide("Stray", 1));
  put_at(local(), fixture::id_of('d'), guide("Runs here", 1), 1'800'000'000'000);
  put_at(local(), fixture::id_of('e'), guide("Made here", 1, {}, "windows"), 1'800'000'000'001);

  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& item : run->library_journeys(app())) out.push_back(item["title"].get<std::string>());
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::string>{"Made here", "Runs here"}));

  // On the X11 desktop a guide made on Linux runs, one made on Windows not.
  desk->set_system({"linux", std::nullopt, std::nullopt});
  put_at(local(), fixture::id_of('f'), guide("Made on Linux", 1, {}, "linux"), 1'700'000'000'000);
  EXPECT_EQ(ids(), (std::vector<std::string>{"Runs here", "Made on Linux"}));
}

TEST_F(ProgramRunTest, CountsTextStepsTakesEachAppOnceAndOrdersEqualTimesById) {
  auto with_text = guide("Two steps", 2);
  with_text.steps[0].after.push_back({7, "Check the total", std::nullopt, std::nullopt, {}, std::nullopt});
  put_at(local(), fixture::id_of('b'), with_text, 1'800'000'000'000);
  put_at(local(), fixture::id_of('a'), guide("Invite", 4, {"Mail", "Calendar", "Mail"}), 1'800'000'000'000);
  const auto list = run->library_journeys(app());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], fixture::id_of('a'));
  EXPECT_EQ(list[0]["apps"].dump(), R"(["Mail","Calendar"])");
  EXPECT_EQ(list[0]["stepCount"], 4);
  EXPECT_EQ(list[1]["id"], fixture::id_of('b'));
  EXPECT_EQ(list[1]["stepCount"], 3);
}

// ---------------------------------------------------------------- starting

TEST_F(ProgramRunTest, StartsAListedGuideAndASecondStartLeavesTheFirstRunning) {
  put_at(local(), fixture::id_of('a'), guide("Send an invoice", 2, {"Mail"}));
  put_at(local(), fixture::id_of('b'), guide("Book a room", 1));
  ASSERT_EQ(run->library_journeys(app()).size(), 2u);

  auto first = run->run_guide(app(), Library::local, fixture::id_of('a'));
  ASSERT_TRUE(first);
  EXPECT_EQ(first.value(), RunStart::started);
  auto second = run->run_guide(app(), Library::local, fixture::id_of('b'));
  ASSERT_TRUE(second);
  EXPECT_EQ(second.value(), RunStart::running);
  EXPECT_TRUE(slot_empty());
  // The first run goes on with its own two steps.
  EXPECT_TRUE(testkit::wait_until([&] {
    shell.run_pending();
    auto card = runs::current_run_card();
    return card && card->steps == 2u;
  }));
  EXPECT_EQ(running_guide(), "Send an invoice");
}

TEST_F(ProgramRunTest, ARecordingUnderWayAnswersRecordingAndParksNothing) {
  put_at(local(), fixture::id_of('a'), guide("Send an invoice", 1));
  flags().capture_phase.store(1);
  auto answer = run->run_guide(app(), Library::local, fixture::id_of('a'));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer.value(), RunStart::recording);
  EXPECT_TRUE(slot_empty());
  EXPECT_FALSE(flags().run_under_way.load());
}

struct RefusalCase {
  const char* what;
  Library library;
  char id;
  RunRefusal refusal;
};

class RunGuideRefusals : public ProgramRunTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RunGuideRefusals, RefuseAndParkNothing) {
  const auto folder = place_folder();
  put_at(local(), fixture::id_of('a'), guide("Runs", 1));
  put_at(local(), fixture::id_of('e'), guide("Made on a Mac", 1, {}, "macos"));
  auto unmasked = guide("Nothing masked", 1);
  unmasked.steps[0].redacted = false;
  put_at(local(), fixture::id_of('c'), unmasked);
  put_at(folder, fixture::id_of('f'), guide("In the folder", 1));
  put_at(local(), fixture::id_of('d'), guide("Deleted after the listing", 1));
  ASSERT_EQ(run->library_journeys(app()).size(), 3u);
  fs::remove_all(local() / fixture::id_of('d'));

  const std::string what = GetParam().what;
  if (what == "an off library") {
    ASSERT_TRUE(library->store_library_on(Library::folder, false));
  }
  if (what == "an away library") fs::remove_all(elsewhere.path());

  auto answer = run->run_guide(app(), GetParam().library, fixture::id_of(GetParam().id));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), GetParam().refusal);
  EXPECT_TRUE(slot_empty());
  EXPECT_FALSE(flags().run_under_way.load());
  EXPECT_FALSE(runs::current_run_card());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunGuideRefusals,
    ::testing::Values(RefusalCase{"an unknown id", Library::local, '9', RunRefusal::noSuchGuide},
                      RefusalCase{"an off library", Library::folder, 'f', RunRefusal::noSuchGuide},
                      RefusalCase{"an away library", Library::folder, 'f', RunRefusal::noSuchGuide},
                      RefusalCase{"the server library without a pairing", Library::server, 'a',
                                  RunRefusal::noSuchGuide},
                      RefusalCase{"a guide deleted after the listing", Library::local, 'd', RunRefusal::noSuchGuide},
                      RefusalCase{"a guide without a masked step", Library::local, 'c', RunRefusal::notRunnable},
                      RefusalCase{"a guide made on another system", Library::local, 'e',
                                  RunRefusal::recordedElsewhere}),
    testkit::named_by_what);

// Two starts close together: one starts its own guide, the other answers
// "running", and nothing is left parked.
TEST_F(ProgramRunTest, OverlappingStartsStartExactlyOneGuideTheirOwn) {
  put_at(local(), fixture::id_of('a'), guide("Send an invoice", 1));
  put_at(local(), fixture::id_of('b'), guide("Book a room", 1));
  for (int round = 0; round < 5; ++round) {
    std::optional<RunStart> a, b;
    std::thread one([&] { a = run->run_guide(app(), Library::local, fixture::id_of('a')).value(); });
    std::thread two([&] { b = run->run_guide(app(), Library::local, fixture::id_of('b')).value(); });
    one.join();
    two.join();
    ASSERT_TRUE(a && b);
    ASSERT_EQ((*a == RunStart::started) + (*b == RunStart::started), 1) << "round " << round;
    EXPECT_EQ(*a == RunStart::started ? *b : *a, RunStart::running);
    EXPECT_EQ(running_guide(), *a == RunStart::started ? "Send an invoice" : "Book a room");
    EXPECT_TRUE(slot_empty());
    runs::end_guided_run(app());
    ASSERT_TRUE(testkit::wait_until([&] { return !flags().run_under_way.load(); }));
    shell.run_pending();
  }
}

}  // namespace program_run_test
}  // namespace vorsel::run
