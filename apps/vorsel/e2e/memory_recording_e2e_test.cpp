// The figures apps/vorsel/bench/memory.sh --recording gives: the real
// program on the GTK shell and the X11 desktop records a user's clicks, at
// a user's pace, on a page dense with text (the fixture app over the whole
// screen), stops into review, and the review window is closed as a user
// closes it; and the processor time of a recording while nothing happens.
// Run alone, without VORSEL_MEMORY_FIGURES, each is skipped.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "json/value.hpp"
#include "memory_figures.hpp"
#include "page_call.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/records/manifest/frame_names.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recording_manifests.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "vorsel/context.hpp"
#include "x11_program.hpp"

// Last: Xlib's macros would spoil the names of what comes after.
#include "xtest.hpp"

namespace memory_e2e_test {

using namespace std::chrono_literals;

// The dense page the clicks land on: the fixture app over the whole
// screen, started by the test and so a child of this process, but no part
// of the program's tree.

// The first steps of a recording's run: the program's windows made, then
// the dense page put up over them (the fixture's `page`: "--dense" or
// "--editor").
void put_up_dense_page(vorsel::e2e::Script& script, Shell& shell, std::unique_ptr<e2e::desktop::Fixture>& fixture,
                       const std::string& page) {
  script.then("set-up made the panels and the review window", [&shell] {
    return shell.has_window("home") && shell.has_window("overlay") && shell.has_window("main");
  });
  script.then("the dense page is on screen", [&fixture, page] {
    fixture = e2e::desktop::Fixture::start({page});
    if (fixture) not_of_the_program = fixture->pid();
    return fixture != nullptr;
  });
}

// The processor time of the program's tree so far, in clock ticks.
struct TreeTime {
  long total = 0;
  long program = 0;
  long web = 0;
};

long ticks_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  // After the name: state is field 3, utime 14 and stime 15.
  for (int at = 3; at <= 15 && fields >> field; ++at) {
    if (at == 14) utime = std::atol(field.c_str());
    if (at == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

TreeTime tree_time(int pid) {
  TreeTime out;
  each_of_tree(pid, [&](int at, Part part) {
    const long ticks = ticks_of(at);
    out.total += ticks;
    if (part == Part::program) out.program = ticks;
    if (part == Part::web) out.web += ticks;
  });
  return out;
}

// The recording's counts of clicks dropped, by reason, and of clicks
// ignored, and why it ended if it ended by itself, from the manifest of the
// recording under the sessions folder.
std::string dropped_lines() {
  std::ostringstream out;
  vorsel::e2e::each_recording_manifest([&](json::Value& manifest) {
    auto& accounting = manifest["recording"]["accounting"];
    if (!accounting.is_object()) return;
    if (accounting["dropped"].is_number()) out << "dropped " << accounting["dropped"].get<long>() << "\n";
    if (accounting["ignored"].is_number()) out << "ignored " << accounting["ignored"].get<long>() << "\n";
    // A recording that ended by itself (every click's reading failing, say)
    // records no click after that.
    auto& end = manifest["recording"]["end"];
    if (end.is_object() && end["because"].is_string()) out << "ended_because " << end["because"].get<std::string>() << "\n";
    for (const auto& [reason, count] : accounting["droppedBy"].items()) {
      if (count.is_number() && count.get<long>() > 0) out << "dropped_by " << reason << "=" << count.get<long>() << "\n";
    }
  });
  return out.str();
}

int clicks_asked() {
  const char* asked = std::getenv("VORSEL_MEMORY_CLICKS");
  const int clicks = asked ? std::atoi(asked) : 20;
  return clicks > 0 ? clicks : 20;
}

// What the user does between two clicks: a turn of the mouse wheel over
// the text, a few words typed at the caret, or a Page Down.
enum class Input { scroll, typing, page_down };

// VORSEL_MEMORY_INPUT: the inputs taken in turn, parted by "/" (say
// "scroll/typing"); "mixed" is all three. Empty when a word is none of
// them.
std::vector<Input> inputs_asked() {
  const char* asked = std::getenv("VORSEL_MEMORY_INPUT");
  std::string text = asked && *asked ? asked : "mixed";
  if (text == "mixed") text = "scroll/typing/pagedown";
  std::vector<Input> out;
  std::istringstream words(text);
  for (std::string word; std::getline(words, word, '/');) {
    if (word == "scroll") {
      out.push_back(Input::scroll);
    } else if (word == "typing") {
      out.push_back(Input::typing);
    } else if (word == "pagedown") {
      out.push_back(Input::page_down);
    } else {
      return {};
    }
  }
  return out;
}

constexpr auto kPace = 2500ms;

// Where click `n` lands: over the page's text, away from the program's
// bar and its steps beside it, and at a place of its own for the first 140
// clicks, so that a step tells by its click point which click it was.
std::pair<int, int> click_point(int n) { return {160 + 70 * (n % 20), 240 + 90 * (n % 7)}; }

// The user's hand: clicks 2.5 s apart from `first`, whatever the program
// does, and the input between two clicks half-way between them. It works
// on a display connection of its own on a thread of its own, so that a
// busy main loop of the program delays none of it. Each click's moment is
// that of its press.
class Hand {
 public:
  Hand(Clock::time_point first, int clicks, std::vector<Input> inputs)
      : first_(first), clicks_(clicks), inputs_(std::move(inputs)), thread_([this] { work(); }) {}
  ~Hand() {
    stop_ = true;
    thread_.join();
  }
  bool done() const { return done_; }
  std::string failed() const { return failed_; }
  // The press of each click made so far; read once done.
  const std::vector<Clock::time_point>& pressed() const { return pressed_; }
  Clock::time_point last_click() const { return first_ + kPace * (clicks_ - 1); }

 private:
  bool wait_until(Clock::time_point at) {
    while (!stop_ && Clock::now() < at) std::this_thread::sleep_for(std::min<Clock::duration>(at - Clock::now(), 20ms));
    return !stop_;
  }
  void key(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, 0);
    XSync(display_, False);
    std::this_thread::sleep_for(30ms);
    XTestFakeKeyEvent(display_, code, False, 0);
    XSync(display_, False);
    std::this_thread::sleep_for(60ms);
  }
  void input(int n) {
    switch (inputs_[static_cast<std::size_t>(n) % inputs_.size()]) {
      case Input::scroll:
        // Two notches down, where the pointer is: over the text.
        for (int notch = 0; notch < 2; ++notch) {
          XTestFakeButtonEvent(display_, 5, True, 0);
          XTestFakeButtonEvent(display_, 5, False, 0);
          XSync(display_, False);
          std::this_thread::sleep_for(40ms);
        }
        break;
      case Input::typing: {
        static const char* const kWords[] = {" see you at nine", " noted", " call back later", " ok, sent"};
        for (const char* at = kWords[n % 4]; *at; ++at) {
          key(*at == ' ' ? XK_space : *at == ',' ? XK_comma : static_cast<KeySym>(*at));
        }
        break;
      }
      case Input::page_down:
        key(XK_Page_Down);
        break;
    }
  }
  void work() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
      failed_ = "no display for the hand";
      done_ = true;
      return;
    }
    // A key held past the server's repeat delay on a busy machine would
    // be pressed again and again.
    XAutoRepeatOff(display_);
    for (int n = 0; n < clicks_; ++n) {
      const auto at = first_ + kPace * n;
      if (n > 0 && !inputs_.empty()) {
        if (!wait_until(at - kPace / 2)) break;
        input(n - 1);
      }
      if (!wait_until(at)) break;
      const auto [x, y] = click_point(n);
      XTestFakeMotionEvent(display_, -1, x, y, 0);
      XSync(display_, False);
      std::this_thread::sleep_for(60ms);
      pressed_.push_back(Clock::now());
      XTestFakeButtonEvent(display_, 1, True, 0);
      XSync(display_, False);
      std::this_thread::sleep_for(90ms);
      XTestFakeButtonEvent(display_, 1, False, 0);
      XSync(display_, False);
    }
    XAutoRepeatOn(display_);
    XCloseDisplay(display_);
    done_ = true;
  }

  Clock::time_point first_;
  int clicks_;
  std::vector<Input> inputs_;
  Display* display_ = nullptr;
  std::vector<Clock::time_point> pressed_;
  std::string failed_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The moment each step picture of the recordings under `sessions` was
// first seen, looked for every 50 ms on a thread of its own; with the web
// process's figure at the first and at the latest.
class StepFileWatch {
 public:
  explicit StepFileWatch(std::filesystem::path sessions) : sessions_(std::move(sessions)), thread_([this] { work(); }) {}
  ~StepFileWatch() {
    stop_ = true;
    thread_.join();
  }
  std::map<std::string, Clock::time_point> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::optional<Clock::time_point> latest() {
    std::lock_guard lock(mutex_);
    return latest_;
  }
  std::atomic<long> web_first{-1}, web_last{-1};

 private:
  void work() {
    while (!stop_) {
      std::error_code ec;
      for (const auto& folder : std::filesystem::directory_iterator(sessions_, ec)) {
        std::error_code inner;
        for (const auto& file : std::filesystem::directory_iterator(folder.path(), inner)) {
          const std::string name = file.path().filename().string();
          if (!recorder::manifest::is_plain_frame_name(name)) continue;
          std::lock_guard lock(mutex_);
          if (seen_.count(name)) continue;
          seen_[name] = latest_.emplace(Clock::now());
          const long web = tree_memory(::getpid()).web;
          if (web_first.load() < 0) web_first = web;
          web_last = web;
        }
      }
      std::this_thread::sleep_for(50ms);
    }
  }

  std::filesystem::path sessions_;
  std::mutex mutex_;
  std::map<std::string, Clock::time_point> seen_;
  std::optional<Clock::time_point> latest_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

long ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// The recording's steps against the clicks: the steps of each action, the
// click steps covered without being read, the clicks no step was made of,
// and each kept click's time from its press to its step picture; told by
// the click point each step records.
std::string step_lines(const std::vector<Clock::time_point>& pressed, const std::map<std::string, Clock::time_point>& seen) {
  std::ostringstream out;
  std::map<std::string, int> by_action;
  int typed_after = 0, covered = 0;
  std::vector<long> delays(pressed.size(), -1);
  vorsel::e2e::each_recording_manifest([&](json::Value& manifest) {
    if (!manifest["steps"].is_array()) return;
    for (auto& step : manifest["steps"]) {
      const std::string action = step.value("action", "");
      ++by_action[action];
      if (step.contains("after") && step["after"].is_array()) typed_after += static_cast<int>(step["after"].size());
      if (action != "click" || !step["click"].is_object()) continue;
      // A step whose read did not finish is covered by marks of kind
      // `other` alone; one that was read has marks of what it found.
      bool read = false;
      for (auto& mark : step["redactions"]) read = read || mark.value("kind", "") != "other";
      if (!read && !step["redactions"].empty()) ++covered;
      const double x = step["click"].value("x", -1.0), y = step["click"].value("y", -1.0);
      int nearest = -1;
      double best = 20 * 20;  // farther than 20 px is no click of the hand's
      for (int n = 0; n < static_cast<int>(pressed.size()); ++n) {
        const auto [cx, cy] = click_point(n);
        const double d = (cx - x) * (cx - x) + (cy - y) * (cy - y);
        if (d < best) best = d, nearest = n;
      }
      const std::string file = step["frame"].is_object() ? step["frame"].value("file", "") : "";
      const auto found = seen.find(file);
      if (nearest >= 0 && found != seen.end()) {
        delays[static_cast<std::size_t>(nearest)] = ms_between(pressed[static_cast<std::size_t>(nearest)], found->second);
      }
    }
  });
  for (const auto& [action, count] : by_action) out << "steps_" << action << " " << count << "\n";
  out << "typed_after " << typed_after << "\ncovered_unread " << covered << "\n";
  std::vector<long> kept;
  std::string lost;
  for (std::size_t n = 0; n < delays.size(); ++n) {
    if (delays[n] >= 0) {
      kept.push_back(delays[n]);
      out << "click_ms " << n + 1 << " " << delays[n] << "\n";
    } else {
      lost += (lost.empty() ? "" : ",") + std::to_string(n + 1);
    }
  }
  out << "clicks_kept " << kept.size() << "\n";
  if (!lost.empty()) out << "clicks_lost " << lost << "\n";
  if (!kept.empty()) {
    if (delays.front() >= 0) out << "first_click_ms " << delays.front() << "\n";
    std::sort(kept.begin(), kept.end());
    out << "median_click_ms " << kept[kept.size() / 2] << "\n" << "slowest_click_ms " << kept.back() << "\n";
  }
  return out.str();
}

// A recording of VORSEL_MEMORY_CLICKS clicks (20 unless given) on the
// editor's dense page at a user's pace: the first click 1 s after the
// countdown, then one every 2.5 s whatever the program does, with
// VORSEL_MEMORY_INPUT's inputs in turn half-way between two clicks; Finish
// 3 s after the last click (VORSEL_MEMORY_FINISH_AFTER_S to wait longer). Figures: the tree at start, its peak over the
// recording (the start's warm-up read included), its peak from review
// opening to a minute after review closed (the recogniser's release
// included), the figure at that minute's end; the web process at the first
// and last step; the recording's steps and dropped clicks; the clicks no
// step was made of; each kept click's time from its press to its step
// picture; the first step picture after the countdown; the time from
// Finish to Review.
TEST(MemoryFigures, ClicksOnADensePage) {
  const char* out = std::getenv("VORSEL_MEMORY_FIGURES");
  if (!out) GTEST_SKIP() << "run by apps/vorsel/bench/memory.sh --recording";
  const std::vector<Input> inputs = inputs_asked();
  ASSERT_FALSE(inputs.empty()) << "VORSEL_MEMORY_INPUT takes scroll, typing, pagedown parted by / or mixed";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const int wanted = clicks_asked();
  // VORSEL_MEMORY_FINISH_AFTER_S: how long after the last click Finish is
  // pressed (3 s unless given), to see how long the clicks still waiting
  // take.
  const char* after = std::getenv("VORSEL_MEMORY_FINISH_AFTER_S");
  const std::chrono::seconds finish_after(after ? std::max(0, std::atoi(after)) : 3);
  // VORSEL_MEMORY_AFTER_REVIEW_S: how long the figures are watched after
  // review closed (a minute unless given), for runs that want only the
  // recording's figures.
  const char* watched = std::getenv("VORSEL_MEMORY_AFTER_REVIEW_S");
  const std::chrono::seconds after_review =
      watched ? std::chrono::seconds(std::max(0, std::atoi(watched))) : std::chrono::duration_cast<std::chrono::seconds>(kAfterReview);

  std::ostringstream figures;
  figures << "clicks " << wanted << "\n";
  PeakWatch watch;
  vorsel::e2e::Script script;
  vorsel::e2e::PageCall start("home", "start_session");
  vorsel::e2e::PageCall stop("overlay", "stop_session");
  std::unique_ptr<e2e::desktop::Fixture> fixture;
  std::unique_ptr<Hand> hand;
  std::unique_ptr<StepFileWatch> files;
  Clock::time_point counted_down, finish_at, mark;
  Settling settling;
  put_up_dense_page(script, shell, fixture, "--editor");
  script.then("the start figure settles", [&] {
    if (!settling.settled()) return false;
    figures << figure_lines("start", tree_memory(::getpid()));
    watch.reset("recording");
    return true;
  });
  vorsel::e2e::start_from_home_timed(script, shell, start, [&] {
    counted_down = Clock::now();
    auto sessions = recorder::storage::sessions_dir();
    if (sessions) files = std::make_unique<StepFileWatch>(*sessions);
    hand = std::make_unique<Hand>(counted_down + 1s, wanted, inputs);
  });
  script.then("the clicks are made", [&] { return hand->done() && Clock::now() >= hand->last_click() + finish_after; });
  script.then("Finish is pressed after the last click", [&] {
    if (finish_at == Clock::time_point{}) finish_at = Clock::now();
    return stop.answered(shell);
  });
  script.then("review opens", [&] {
    if (!mapped(shell, "main")) return false;
    figures << "finish_to_review_ms " << ms_between(finish_at, Clock::now()) << "\n";
    mark = Clock::now();
    return true;
  });
  // The recording's steps and drops, told once: when they have settled, or
  // at the end of a run that did not get that far.
  bool counted = false;
  auto count_steps = [&] {
    if (counted) return;
    counted = true;
    figures << "steps " << vorsel::e2e::step_files_under(std::getenv("XDG_DATA_HOME")) << "\n" << dropped_lines();
    if (files && hand && hand->done()) figures << step_lines(hand->pressed(), files->seen());
    figures << figure_lines("recording_peak", watch.peak());
  };
  // Steps still being finished may come after Review opened.
  script.then("the steps settle", [&] {
    const auto now = Clock::now();
    const auto latest = files ? files->latest() : std::nullopt;
    if (now - mark < 2s || (latest && now - *latest < 2s && now - mark < 120s)) return false;
    count_steps();
    watch.reset("review");
    return true;
  });
  bool asked = false;
  script.then("the review window is closed", [&] {
    if (!asked) asked = platform::shell::gtk::testing::request_close(shell, "main").ok();
    if (mapped(shell, "main")) return false;
    mark = Clock::now();
    return true;
  });
  script.then("a minute passes", [&] {
    if (Clock::now() - mark < after_review) return false;
    figures << figure_lines("after_review", tree_memory(::getpid()));
    figures << figure_lines("review_peak", watch.peak());
    return true;
  });
  script.then("the page is closed", [&] {
    fixture.reset();
    return true;
  });
  // Room for every stage at its slowest: the start and its settling, the
  // clicks, the wait before Finish, Finish with clicks still being masked
  // (on a loaded machine half a minute each after Page Downs), the steps
  // settling, and the watch after review. The finish gives up by itself
  // when nothing moves, so only a stuck program meets this deadline.
  const auto clicking = std::chrono::duration_cast<std::chrono::seconds>(kPace * wanted);
  script.start(shell, 180s + clicking + finish_after + std::max<std::chrono::seconds>(120s, 60s * wanted) + 120s +
                          after_review + 30s);

  const int code = recorder::startup::run_app(std::move(description));
  // What was measured is written however far the run got, with the step
  // it did not get past.
  if (!script.failed.empty()) {
    count_steps();
    figures << "failed " << script.failed << "\n";
  }
  if (const auto latest = files ? files->latest() : std::nullopt) {
    const auto seen = files->seen();
    Clock::time_point first = *latest;
    for (const auto& [name, at] : seen) first = std::min(first, at);
    figures << "first_step_after_countdown_ms " << ms_between(counted_down, first) << "\n";
    figures << "web_first_step_kb " << files->web_first << "\nweb_last_step_kb " << files->web_last << "\n";
  }
  std::ofstream(out) << figures.str();
  ASSERT_EQ(script.failed, "") << (hand ? hand->pressed().size() : 0) << " clicks, "
                               << vorsel::e2e::step_files_under(std::getenv("XDG_DATA_HOME")) << " step files";
  EXPECT_EQ(code, 0);
  ASSERT_EQ(hand->failed(), "");
  ASSERT_NE(files, nullptr) << "no sessions folder to watch";
}

// The processor time of a recording on the dense page with nothing
// changing on screen and no input: once the start's read is over (a look
// every 5 s until the tree used less than half a core twice in a row, 20 s
// after the start at the soonest and three minutes at the latest), the
// tree's time over a minute, in percent of one core.
TEST(MemoryFigures, IdleRecording) {
  const char* out = std::getenv("VORSEL_MEMORY_FIGURES");
  if (!out) GTEST_SKIP() << "run by apps/vorsel/bench/memory.sh --recording";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});

  std::ostringstream figures;
  vorsel::e2e::Script script;
  vorsel::e2e::PageCall start("home", "start_session");
  vorsel::e2e::PageCall stop("overlay", "stop_session");
  std::unique_ptr<e2e::desktop::Fixture> fixture;
  put_up_dense_page(script, shell, fixture, "--dense");
  vorsel::e2e::start_from_home(script, shell, start);
  const long tick = ::sysconf(_SC_CLK_TCK);
  const auto began = Clock::now();
  Clock::time_point mark = began;
  TreeTime last = tree_time(::getpid());
  auto percent = [&](long ticks, Clock::duration over) {
    return 100.0 * static_cast<double>(ticks) / static_cast<double>(tick) /
           std::chrono::duration<double>(over).count();
  };
  int quiet = 0;
  script.then("the start's read is over", [&] {
    const auto now = Clock::now();
    if (now - mark < 5s) return false;
    const TreeTime time = tree_time(::getpid());
    quiet = percent(time.total - last.total, now - mark) < 50 ? quiet + 1 : 0;
    last = time;
    mark = now;
    // The countdown before the read is quiet too.
    if ((quiet < 2 || now - began < 20s) && now - began < 180s) return false;
    figures << "read_over_after_s " << std::chrono::duration_cast<std::chrono::seconds>(now - began).count() << "\n";
    return true;
  });
  script.then("a minute passes with nothing changing", [&] {
    const auto now = Clock::now();
    if (now - mark < 60s) return false;
    const TreeTime time = tree_time(::getpid());
    figures << "idle_cpu_percent " << percent(time.total - last.total, now - mark) << "\n"
            << "idle_program_cpu_percent " << percent(time.program - last.program, now - mark) << "\n"
            << "idle_web_cpu_percent " << percent(time.web - last.web, now - mark) << "\n";
    return true;
  });
  script.then("the bar's page stops the recording", [&] { return stop.answered(shell); });
  bool asked = false;
  script.then("review opens and is closed", [&] {
    if (!mapped(shell, "main")) return false;
    if (!asked) asked = platform::shell::gtk::testing::request_close(shell, "main").ok();
    return asked;
  });
  script.then("the page is closed", [&] {
    fixture.reset();
    return true;
  });
  script.start(shell, 600s);
  const int code = recorder::startup::run_app(std::move(description));
  ASSERT_EQ(script.failed, "");
  EXPECT_EQ(code, 0);
  std::ofstream(out) << figures.str();
}

}  // namespace memory_e2e_test
