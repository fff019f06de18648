// What launches hand the app: guide files and join links waiting for the
// set-up step, the reader that waits out a recording and reads one file at
// a time, and the watch of the folder library.

#include "vorsel/launch.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "platform/clock.hpp"
#include "platform/threads.hpp"
#include "recorder/program/session_service.hpp"
#include "testkit/testkit.hpp"

namespace launch_test {

using recorder::dispatch::AppHandle;
using vorsel::launch::Launches;
using vorsel::launch::Owners;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

class Record {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  Lines lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t count(const std::string& line) const {
    auto all = lines();
    return std::count(all.begin(), all.end(), line);
  }

 private:
  mutable std::mutex mutex_;
  Lines lines_;
};

struct Session final : recorder::session::Service {
  std::atomic<bool> recording{false};
  recorder::session::Activity activity() const override { return {false, recording.load(), false}; }
};

struct Library final : vorsel::library::Service {
  Record& record;
  std::optional<std::string> place;
  explicit Library(Record& r) : record(r) {}
  std::vector<vorsel::library::TurnedOnLibrary> turned_on_libraries(AppHandle) override {
    return {{vorsel::library::Library::local, "/data/library.noindex"}};
  }
  void emit_library_import(AppHandle) override { record.add("emit_library_import"); }
  std::optional<std::string> library_folder_from_place(AppHandle) override { return place; }
};

// Reads "a file" by noting it as the import waiting for confirmation; the
// file named `slow` then waits before it answers.
struct Files final : vorsel::files::Service {
  Record& record;
  std::mutex mutex;
  std::string waiting;
  std::string slow;
  std::promise<void> slow_started;
  std::shared_future<void> go_on;
  explicit Files(Record& r) : record(r) {}
  vorsel::files::OpenedRead read_import_file(AppHandle, const std::string& path,
                                                   const std::vector<vorsel::library::TurnedOnLibrary>& libraries) override {
    record.add("read " + path + " in " + libraries.at(0).folder);
    if (path.find("refused") != std::string::npos) return {json::Value{{"kind", "refused"}, {"why", "newer"}}, {}};
    std::uint64_t fill = 0;
    {
      std::lock_guard lock(mutex);
      waiting = path;
      fill = ++fills;
    }
    if (path == slow) {
      slow_started.set_value();
      go_on.wait();
    }
    return {json::Value{{"kind", "read"}, {"view", {{"file", path}}}}, fill};
  }
  // The user read another file through the dialog.
  void user_read(const std::string& path) {
    std::lock_guard lock(mutex);
    waiting = path;
    ++fills;
  }
  std::uint64_t waiting_fill() override {
    std::lock_guard lock(mutex);
    return fills;
  }
  std::uint64_t fills = 0;
};

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override { (void)vorsel::launch::take_opened_import(); }
  Owners owners() {
    Owners o;
    o.session = &session;
    o.library = &library;
    o.files = &files;
    o.is_join_link = [](std::string_view a) { return a.rfind("quellmark-vorsel://join", 0) == 0; };
    o.open_join_link = [this](AppHandle, const std::string& link) { record.add("open_join_link " + link); };
    return o;
  }
  AppHandle app() { return AppHandle{&loop.shell()}; }
  // Every reader started so far has brought up the Library.
  bool imports(std::size_t n) {
    return testkit::wait_until([&] { return record.count("emit_library_import") >= n; });
  }
  std::optional<std::string> opened_file() {
    auto opened = vorsel::launch::take_opened_import();
    if (!opened) return std::nullopt;
    return (*opened)["view"]["file"].get<std::string>();
  }

  Record record;
  Session session;
  Library library{record};
  Files files{record};
  testkit::LoopThread loop;
};

TEST(GuideFileArgument, CountsTheLastExtensionInAnyCaseAndResolvesAgainstTheLaunchFolder) {
  using vorsel::launch::is_guide_file;
  for (const char* yes : {"a.qmf", "a.QMF", "/x/b.Qmf", "c.d.qmf"}) EXPECT_TRUE(is_guide_file(yes)) << yes;
  for (const char* no : {"a.qmf.bak", "a.qmfx", "qmf", ".qmf", "a.qm", "--at-login"}) EXPECT_FALSE(is_guide_file(no)) << no;

  const Lines arguments = {"/usr/bin/quellmark-vorsel", "guides/a.QMF", "/abs/b.qmf", "notes.txt", "--at-login"};
  auto with = vorsel::launch::classify(arguments, std::string("/home/u"), {});
  EXPECT_EQ(with.guide_files, (Lines{"/home/u/guides/a.QMF", "/abs/b.qmf"}));
  EXPECT_FALSE(with.join_link);
  auto without = vorsel::launch::classify(arguments, std::nullopt, {});
  EXPECT_EQ(without.guide_files, (Lines{"guides/a.QMF", "/abs/b.qmf"})) << "unchanged without a folder";
  // The program's own name never counts.
  EXPECT_TRUE(vorsel::launch::classify({"x.qmf"}, std::string("/"), {}).guide_files.empty());

  // A file manager hands its files over as addresses: never a name in the
  // working folder.
  const Lines addresses = {"/usr/bin/quellmark-vorsel", "file:///home/u/My%20guide.qmf", "file://evil/share/a.qmf",
                           "file://localhost/tmp/B.QMF", "https://example.org/c.qmf"};
  EXPECT_EQ(vorsel::launch::classify(addresses, std::string("/work"), {}).guide_files,
            (Lines{"/home/u/My guide.qmf", "/tmp/B.QMF"}));
}

TEST_F(LaunchTest, OfTwoGuideFilesOnlyTheLaterIsReadOnceSetUpIsDone) {
  Launches launches(owners());
  launches.opened_with({"/usr/bin/quellmark-vorsel", "/g/one.qmf", "/g/two.qmf"});
  EXPECT_EQ(launches.start_presentation(), 2);
  EXPECT_TRUE(record.lines().empty()) << "nothing is acted on before set-up";
  launches.after_setup(app());
  ASSERT_TRUE(imports(1));
  EXPECT_EQ(record.lines(), (Lines{"read /g/two.qmf in /data/library.noindex", "emit_library_import"}));
  EXPECT_EQ(opened_file(), "/g/two.qmf");
  EXPECT_EQ(opened_file(), std::nullopt) << "taking the answer empties the slot";
  EXPECT_EQ(launches.take_pending_launch(), 2);
  EXPECT_EQ(launches.take_pending_launch(), std::nullopt);
  EXPECT_EQ(launches.start_presentation(), std::nullopt);
}

TEST_F(LaunchTest, ALaterLaunchBeforeSetUpWaitsAndOneAfterIsReadAtOnce) {
  Launches launches(owners());
  launches.opened_with({"/usr/bin/quellmark-vorsel"});
  EXPECT_EQ(launches.start_presentation(), std::nullopt);
  EXPECT_FALSE(launches.second_launch(app(), {"/usr/bin/quellmark-vorsel", "notes.txt"}, "/home/u"))
      << "nothing to hand over";
  EXPECT_TRUE(launches.second_launch(app(), {"/usr/bin/quellmark-vorsel", "early.qmf"}, "/home/u"));
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(record.lines().empty());
  EXPECT_EQ(launches.start_presentation(), 2);
  launches.after_setup(app());
  ASSERT_TRUE(imports(1));
  EXPECT_TRUE(launches.second_launch(app(), {"/usr/bin/quellmark-vorsel", "late.qmf"}, ""));
  ASSERT_TRUE(imports(2));
  EXPECT_EQ(record.lines(), (Lines{"read /home/u/early.qmf in /data/library.noindex", "emit_library_import",
                                   "read late.qmf in /data/library.noindex", "emit_library_import"}));
}

TEST_F(LaunchTest, TheLaterOfTwoJoinLinksWaitsForSetUp) {
  Launches launches(owners());
  launches.opened_with({"/usr/bin/quellmark-vorsel", "quellmark-vorsel://join?c=1", "quellmark-vorsel://join?c=2"});
  EXPECT_EQ(launches.start_presentation(), 2);
  EXPECT_TRUE(launches.second_launch(app(), {"/usr/bin/quellmark-vorsel", "quellmark-vorsel://join?c=3"}, "/"));
  EXPECT_TRUE(record.lines().empty());
  launches.after_setup(app());
  EXPECT_EQ(record.lines(), (Lines{"open_join_link quellmark-vorsel://join?c=3"}));
  EXPECT_TRUE(launches.second_launch(app(), {"/usr/bin/quellmark-vorsel", "quellmark-vorsel://join?c=4"}, "/"));
  EXPECT_EQ(record.lines().back(), "open_join_link quellmark-vorsel://join?c=4") << "at once, once set up";
}

TEST_F(LaunchTest, TheReaderWaitsOutARecording) {
  auto clock = std::make_shared<platform::FakeClock>();
  platform::set_clock_for_tests(clock);
  session.recording = true;
  Launches launches(owners());
  launches.after_setup(app());
  EXPECT_TRUE(launches.second_launch(app(), {"/usr/bin/quellmark-vorsel", "/g/a.qmf"}, "/"));
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(testkit::wait_until([] { return platform::fake_sleepers_for_tests() == 1; }));
    clock->advance(500ms);
  }
  EXPECT_TRUE(record.lines().empty()) << "still waiting, however long the recording lasts";
  session.recording = false;
  clock->advance(500ms);
  ASSERT_TRUE(imports(1));
  EXPECT_EQ(record.lines().front(), "read /g/a.qmf in /data/library.noindex");
  platform::set_clock_for_tests(nullptr);
}

TEST_F(LaunchTest, TwoQuickLaunchesLeaveTheViewAndTheWaitingImportOfTheSameFile) {
  files.slow = "/g/first.qmf";
  std::promise<void> release;
  files.go_on = release.get_future().share();
  auto started = files.slow_started.get_future();
  Launches launches(owners());
  launches.after_setup(app());
  EXPECT_TRUE(launches.second_launch(app(), {"/usr/bin/quellmark-vorsel", "/g/first.qmf"}, "/"));
  ASSERT_EQ(started.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(launches.second_launch(app(), {"/usr/bin/quellmark-vorsel", "/g/second.qmf"}, "/"));
  // The second reader would read and swap here while the first is between
  // its read and its swap.
  std::this_thread::sleep_for(100ms);
  release.set_value();
  ASSERT_TRUE(imports(2));
  std::string waiting;
  {
    std::lock_guard lock(files.mutex);
    waiting = files.waiting;
  }
  EXPECT_EQ(opened_file(), waiting);
}

TEST_F(LaunchTest, TheReaderWaitsOutAGuidedRun) {
  auto clock = std::make_shared<platform::FakeClock>();
  platform::set_clock_for_tests(clock);
  std::atomic<bool> running{true};
  auto with_run = owners();
  with_run.run_under_way = [&] { return running.load(); };
  Launches launches(with_run);
  launches.after_setup(app());
  EXPECT_TRUE(launches.second_launch(app(), {"/usr/bin/quellmark-vorsel", "/g/a.qmf"}, "/"));
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(testkit::wait_until([] { return platform::fake_sleepers_for_tests() == 1; }));
    clock->advance(500ms);
  }
  EXPECT_TRUE(record.lines().empty()) << "still waiting while the run lasts";
  running = false;
  clock->advance(500ms);
  ASSERT_TRUE(imports(1));
  EXPECT_EQ(record.lines().front(), "read /g/a.qmf in /data/library.noindex");
  platform::set_clock_for_tests(nullptr);
}

// The page asks for the opened answer after the user may have read another
// file: the view it shows must be of the guides a confirmation files.
TEST_F(LaunchTest, TheOpenedAnswerIsGivenOnlyWhileItsGuidesStillWait) {
  Launches launches(owners());
  launches.after_setup(app());

  // The start-up read, then the user's pick of another file.
  EXPECT_TRUE(launches.second_launch(app(), {"/usr/bin/quellmark-vorsel", "/g/handed.qmf"}, "/"));
  ASSERT_TRUE(imports(1));
  files.user_read("/g/picked.qmf");
  EXPECT_EQ(opened_file(), std::nullopt);
  EXPECT_EQ(opened_file(), std::nullopt);

  // The user's pick, then the start-up read.
  files.user_read("/g/picked.qmf");
  EXPECT_TRUE(launches.second_launch(app(), {"/usr/bin/quellmark-vorsel", "/g/later.qmf"}, "/"));
  ASSERT_TRUE(imports(2));
  EXPECT_EQ(opened_file(), "/g/later.qmf");

  // A refusal is always answered, whatever was read since.
  EXPECT_TRUE(launches.second_launch(app(), {"/usr/bin/quellmark-vorsel", "/g/refused.qmf"}, "/"));
  ASSERT_TRUE(imports(3));
  files.user_read("/g/picked.qmf");
  auto refused = vorsel::launch::take_opened_import();
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["kind"], "refused");
}

TEST_F(LaunchTest, AReaderThatCannotStartIsDroppedAndTheProgramGoesOn) {
  Launches launches(owners());
  launches.after_setup(app());
  platform::threads::fail_next_thread_starts_for_tests(1);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(launches.second_launch(app(), {"/usr/bin/quellmark-vorsel", "/g/lost.qmf"}, "/"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "failed to spawn thread\n");
  EXPECT_TRUE(launches.second_launch(app(), {"/usr/bin/quellmark-vorsel", "/g/next.qmf"}, "/"));
  ASSERT_TRUE(imports(1));
  EXPECT_EQ(record.lines(), (Lines{"read /g/next.qmf in /data/library.noindex", "emit_library_import"}));
}

class LibraryPlace : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_clock_for_tests(clock); }
  void TearDown() override {
    stop = true;
    if (watch.joinable()) {
      ASSERT_TRUE(testkit::wait_until([] { return platform::fake_sleepers_for_tests() == 1; }));
      clock->advance(2s);
      watch.join();
    }
    platform::set_clock_for_tests(nullptr);
  }
  void start(std::function<std::optional<std::string>()> place) {
    watch = std::thread([this, place = std::move(place)] {
      vorsel::launch::watch_library_changes(loop.shell(), [&, place] {
        ++checks;
        return place();
      }, &stop);
    });
  }
  // One more check, once the watch sleeps after the last.
  void next_check() {
    const int before = checks.load();
    ASSERT_TRUE(testkit::wait_until([] { return platform::fake_sleepers_for_tests() == 1; }));
    clock->advance(2s);
    ASSERT_TRUE(testkit::wait_until([&] { return checks.load() > before && platform::fake_sleepers_for_tests() == 1; }));
  }
  std::size_t changes() {
    std::size_t n = 0;
    for (const auto& e : loop.shell().events("library")) n += e.event == "library://changed" && e.payload.is_null();
    return n;
  }

  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
  testkit::LoopThread loop;
  std::atomic<bool> stop{false};
  std::atomic<int> checks{0};
  std::thread watch;
};

TEST_F(LibraryPlace, AFolderThatGoesAndComesBackTellsEveryWindowTwice) {
  testkit::TempFolder folder;
  const auto guides = folder.path() / "Guides";
  std::filesystem::create_directories(guides);
  loop.on_loop([&] {
    for (const char* label : {"library", "settings"}) {
      platform::shell::WindowSpec window_spec;
      window_spec.label = label;
      window_spec.url = std::string(label) + ".html";
      ASSERT_TRUE(loop.shell().create_window(window_spec));
    }
  });
  start([guides] { return guides.string(); });
  next_check();
  EXPECT_EQ(changes(), 0u) << "the first check tells nothing, nor an unchanged one";
  std::filesystem::rename(guides, folder.path() / "Elsewhere");
  next_check();
  EXPECT_EQ(changes(), 1u);
  next_check();
  EXPECT_EQ(changes(), 1u);
  std::filesystem::rename(folder.path() / "Elsewhere", guides);
  next_check();
  EXPECT_EQ(changes(), 2u);
  EXPECT_EQ(loop.shell().events("settings").size(), 2u) << "every window hears it";
}

TEST_F(LibraryPlace, NoFolderChosenTellsNothing) {
  loop.on_loop([&] {
    platform::shell::WindowSpec window_spec;
    window_spec.label = "library";
    window_spec.url = "library.html";
    ASSERT_TRUE(loop.shell().create_window(window_spec));
  });
  start([] { return std::optional<std::string>(); });
  for (int i = 0; i < 3; ++i) next_check();
  EXPECT_EQ(changes(), 0u);
  EXPECT_FALSE(vorsel::launch::folder_library_away(std::nullopt));
  EXPECT_TRUE(vorsel::launch::folder_library_away("/no/such/folder"));
}

}  // namespace launch_test
