// The figures apps/vorsel/bench/memory.sh gives for a recording: the real
// program on the GTK shell and the X11 desktop records clicks on a page
// dense with text (the fixture app over the whole screen), stops into
// review, and the review window is closed as a user closes it; and the
// processor time of a recording while nothing happens. The proportional
// memory of the program's process tree (the program and the
// web and network processes it started) is read four times a second
// throughout; the figures go to the file VORSEL_MEMORY_FIGURES names, one
// "name value" a line. Run alone, without that variable, it is skipped.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "harness.hpp"
#include "json/value.hpp"
#include "page_call.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/startup/run_app.hpp"
#include "recorder/storage/folders.hpp"
#include "recorder/storage/imports.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/tables/step_picture.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "vorsel/context.hpp"
#include "x11_program.hpp"

// Last: Xlib's macros would spoil the names of what comes after.
#include "xtest.hpp"

using platform::shell::Shell;

namespace memory_e2e_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kAfterReview = 60s;

std::vector<int> children_of(int pid) {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    int child = 0;
    while (in >> child) out.push_back(child);
  }
  return out;
}

// A child of this process that is no part of the program (the app a
// recording looks at), left out of its figures.
std::atomic<int> not_of_the_program{0};

// The proportional set size of the program's tree in kB, told apart by
// process: the program itself (this process) and its anonymous part, its
// web processes, the rest (the network process).
struct TreeMemory {
  long total = 0;
  long program = 0;
  long program_anon = 0;
  long web = 0;
  long web_anon = 0;
  long other = 0;
};

std::string comm_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Which of the program's tree a process is.
enum class Part { program, web, other };

// Visits every process of the program's tree under `pid`, the app a
// recording looks at left out.
void each_of_tree(int pid, const std::function<void(int, Part)>& visit) {
  std::vector<int> todo{pid};
  while (!todo.empty()) {
    const int at = todo.back();
    todo.pop_back();
    if (at == not_of_the_program.load()) continue;
    visit(at, at == pid                                         ? Part::program
              : comm_of(at).rfind("WebKitWebProces", 0) == 0 ? Part::web
                                                              : Part::other);
    for (int child : children_of(at)) todo.push_back(child);
  }
}

TreeMemory tree_memory(int pid) {
  TreeMemory out;
  each_of_tree(pid, [&](int at, Part part) {
    std::ifstream rollup("/proc/" + std::to_string(at) + "/smaps_rollup");
    long pss = 0, anon = 0;
    for (std::string line; std::getline(rollup, line);) {
      std::istringstream fields(line);
      std::string key;
      long value = 0;
      if (!(fields >> key >> value)) continue;  // the heading line
      if (key == "Pss:") pss = value;
      if (key == "Pss_Anon:") anon = value;
    }
    out.total += pss;
    if (part == Part::program) {
      out.program = pss;
      out.program_anon = anon;
    } else if (part == Part::web) {
      out.web += pss;
      out.web_anon += anon;
    } else {
      out.other += pss;
    }
  });
  return out;
}

long tree_pss_kb(int pid) { return tree_memory(pid).total; }

// "name_total_pss_kb …" lines of one moment.
std::string figure_lines(const std::string& name, const TreeMemory& m) {
  std::ostringstream out;
  out << name << "_pss_kb " << m.total << "\n"
      << name << "_program_pss_kb " << m.program << "\n"
      << name << "_program_anon_kb " << m.program_anon << "\n"
      << name << "_web_pss_kb " << m.web << "\n"
      << name << "_web_anon_kb " << m.web_anon << "\n"
      << name << "_other_pss_kb " << m.other << "\n";
  return out.str();
}

// The program's threads and what its allocator holds: bytes in use, bytes
// free but kept, and how many arenas (heaps) it has.
std::string allocator_line() {
  std::ifstream status("/proc/self/status");
  std::string threads;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) threads = line.substr(8);
  }
  const struct mallinfo2 info = ::mallinfo2();
  char* text = nullptr;
  std::size_t size = 0;
  int heaps = 0;
  if (FILE* memory = ::open_memstream(&text, &size)) {
    ::malloc_info(0, memory);
    std::fclose(memory);
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++heaps;
    std::free(text);
  }
  std::ostringstream out;
  out << "threads " << std::stol(threads.empty() ? "0" : threads) << " malloc_in_use_kb " << info.uordblks / 1024
      << " malloc_free_kept_kb " << info.fordblks / 1024 << " malloc_mmapped_kb " << info.hblkhd / 1024
      << " heaps " << heaps;
  return out.str();
}

// Samples the tree four times a second and keeps the highest since the
// last reset. With VORSEL_MEMORY_TRACE naming a file, every second's
// figures go there too, with the moment of the run they were taken in.
class PeakWatch {
 public:
  PeakWatch() : thread_([this] {
      const char* trace_path = std::getenv("VORSEL_MEMORY_TRACE");
      std::ofstream trace;
      if (trace_path) trace.open(trace_path);
      const auto from = Clock::now();
      for (int tick = 0; !stop_; ++tick) {
        const TreeMemory now = tree_memory(::getpid());
        std::string moment;
        {
          std::lock_guard lock(mutex_);
          if (now.total > peak_.total) peak_ = now;
          moment = moment_;
        }
        if (trace.is_open() && tick % 4 == 0) {
          trace << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - from).count() << "s " << moment
                << " total " << now.total << " program " << now.program << " program_anon " << now.program_anon
                << " web " << now.web << " web_anon " << now.web_anon << " other " << now.other << " " << allocator_line() << std::endl;
        }
        std::this_thread::sleep_for(250ms);
      }
    }) {}
  ~PeakWatch() {
    stop_ = true;
    thread_.join();
  }
  void reset(std::string moment) {
    std::lock_guard lock(mutex_);
    peak_ = {};
    moment_ = std::move(moment);
  }
  TreeMemory peak() {
    std::lock_guard lock(mutex_);
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  TreeMemory peak_;
  std::string moment_ = "start";
  std::thread thread_;
};

bool mapped(Shell& shell, const std::string& label) {
  GtkWindow* window = platform::shell::gtk::testing::gtk_window_of(shell, label);
  GdkWindow* gdk_window = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return gdk_window && gdk_window_is_viewable(gdk_window);
}

// Whether the tree's memory has settled: it moved by less than 1 % over
// three seconds in a row. Asked again and again; once it answers true it
// starts over for the next figure.
class Settling {
 public:
  bool settled() {
    if (Clock::now() - at_ < 1s) return false;
    at_ = Clock::now();
    const long now = tree_pss_kb(::getpid());
    steady_ = last_ > 0 && std::labs(now - last_) * 100 < last_ ? steady_ + 1 : 0;
    last_ = now;
    if (steady_ < 3) return false;
    last_ = -1;
    steady_ = 0;
    return true;
  }

 private:
  Clock::time_point at_;
  long last_ = -1;
  int steady_ = 0;
};

// The dense page the clicks land on: the fixture app over the whole
// screen, started by the test and so a child of this process, but no part
// of the program's tree.

// The first steps of a recording's run: the program's windows made, then
// the dense page put up over them.
void put_up_dense_page(vorsel::e2e::Script& script, Shell& shell, std::unique_ptr<e2e::desktop::Fixture>& fixture) {
  script.then("set-up made the panels and the review window", [&shell] {
    return shell.has_window("home") && shell.has_window("overlay") && shell.has_window("main");
  });
  script.then("the dense page is on screen", [&fixture] {
    fixture = e2e::desktop::Fixture::start({"--dense"});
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
  auto sessions = recorder::storage::sessions_dir();
  if (!sessions) return {};
  std::error_code ec;
  for (const auto& folder : std::filesystem::directory_iterator(*sessions, ec)) {
    std::ifstream in(folder.path() / "manifest.json");
    if (!in) continue;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const json::Value manifest = json::Value::parse(text, nullptr, false);
    if (manifest.is_discarded()) continue;
    const auto& accounting = manifest["recording"]["accounting"];
    if (!accounting.is_object()) continue;
    if (accounting["dropped"].is_number()) out << "dropped " << accounting["dropped"].get<long>() << "\n";
    if (accounting["ignored"].is_number()) out << "ignored " << accounting["ignored"].get<long>() << "\n";
    // A recording that ended by itself (every click's reading failing, say)
    // records no click after that.
    const auto& end = manifest["recording"]["end"];
    if (end.is_object() && end["because"].is_string()) out << "ended_because " << end["because"].get<std::string>() << "\n";
    for (const auto& [reason, count] : accounting["droppedBy"].items()) {
      if (count.is_number() && count.get<long>() > 0) out << "dropped_by " << reason << "=" << count.get<long>() << "\n";
    }
  }
  return out.str();
}

int clicks_asked() {
  const char* asked = std::getenv("VORSEL_MEMORY_CLICKS");
  const int clicks = asked ? std::atoi(asked) : 20;
  return clicks > 0 ? clicks : 20;
}

// A recording of VORSEL_MEMORY_CLICKS clicks (20 unless given) on the
// dense page, the page turned before each click so that every click's
// frame is new. Each click waits for its step file, or 10 s, before the
// next. Figures: the tree at start, its peak over the recording (the
// start's warm-up read included), its peak from review opening to a
// minute after review closed (the recogniser's release included), the
// figure at that minute's end; the web process at the first and last
// step; the recording's dropped clicks; each click's time to its step.
TEST(MemoryFigures, ClicksOnADensePage) {
  const char* out = std::getenv("VORSEL_MEMORY_FIGURES");
  if (!out) GTEST_SKIP() << "run by apps/vorsel/bench/memory.sh --recording";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
  const int wanted = clicks_asked();

  std::ostringstream figures;
  figures << "clicks " << wanted << "\n";
  PeakWatch watch;
  vorsel::e2e::Script script;
  vorsel::e2e::PageCall start("home", "start_session");
  vorsel::e2e::PageCall stop("overlay", "stop_session");
  std::unique_ptr<e2e::desktop::Fixture> fixture;
  Clock::time_point mark;
  Settling settling;
  put_up_dense_page(script, shell, fixture);
  script.then("the start figure settles", [&] {
    if (!settling.settled()) return false;
    figures << figure_lines("start", tree_memory(::getpid()));
    watch.reset("recording");
    return true;
  });
  vorsel::e2e::start_from_home(script, shell, start);
  int clicks = 0;
  std::size_t steps_before = 0;
  std::vector<long> click_ms;
  long web_first = -1, web_last = -1;
  // The countdown is over when the clicks begin.
  std::optional<Clock::time_point> counted_down;
  long first_step_ms = -1;
  script.then("the clicks are recorded", [&] {
    if (!counted_down) counted_down = Clock::now();
    const auto files = vorsel::e2e::step_files_under(data);
    if (files > 0 && first_step_ms < 0) {
      first_step_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *counted_down).count();
    }
    if (clicks > 0 && files > steps_before) {
      click_ms.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - mark).count());
      const long web = tree_memory(::getpid()).web;
      if (web_first < 0) web_first = web;
      web_last = web;
    }
    if (clicks > 0 && files <= steps_before && Clock::now() - mark < 10s) return false;
    if (clicks == wanted) return true;
    steps_before = files;
    if (!fixture->command("page")) return false;
    // Over the page's text, away from the program's bar.
    vorsel::e2e::xtest_click(200 + 75 * (clicks % 20), 240 + 90 * (clicks % 7));
    mark = Clock::now();
    ++clicks;
    return false;
  });
  script.then("the bar's page stops the recording", [&] { return stop.answered(shell); });
  script.then("review opens", [&] {
    if (!mapped(shell, "main")) return false;
    figures << "steps " << vorsel::e2e::step_files_under(data) << "\n" << dropped_lines();
    figures << figure_lines("recording_peak", watch.peak());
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
    if (Clock::now() - mark < kAfterReview) return false;
    figures << figure_lines("after_review", tree_memory(::getpid()));
    figures << figure_lines("review_peak", watch.peak());
    return true;
  });
  script.then("the page is closed", [&] {
    fixture.reset();
    return true;
  });
  script.start(shell, std::chrono::seconds(300 + 15 * wanted));

  const int code = recorder::startup::run_app(std::move(description));
  ASSERT_EQ(script.failed, "") << clicks << " clicks, " << vorsel::e2e::step_files_under(data) << " step files";
  EXPECT_EQ(code, 0);
  if (first_step_ms >= 0) figures << "first_step_after_countdown_ms " << first_step_ms << "\n";
  if (!click_ms.empty()) {
    figures << "first_click_ms " << click_ms.front() << "\n";
    auto sorted = click_ms;
    std::sort(sorted.begin(), sorted.end());
    figures << "median_click_ms " << sorted[sorted.size() / 2] << "\n";
    figures << "slowest_click_ms " << sorted.back() << "\n";
    figures << "web_first_step_kb " << web_first << "\nweb_last_step_kb " << web_last << "\n";
  }
  std::ofstream(out) << figures.str();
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
  put_up_dense_page(script, shell, fixture);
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

// A screen-sized picture with a screen's detail: panels of flat colour,
// lines of small dark marks like text on them. A WebP of some 100 KB, as a
// saved frame is; each seed gives other marks.
std::string screen_picture(std::uint32_t seed = 12345) {
  constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
  std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4, 255);
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* px = &rgba[(std::size_t{y} * kWidth + x) * 4];
      const std::uint8_t panel = static_cast<std::uint8_t>(200 + ((x / 480 + y / 270) % 3) * 20);
      px[0] = panel;
      px[1] = panel;
      px[2] = static_cast<std::uint8_t>(panel - 10);
      // Text lines: every 18 rows a band of 10 with marks of random width.
      if (y % 18 < 10 && x % 480 > 20 && x % 480 < 440 && (next() >> 16) % 3 == 0) px[0] = px[1] = px[2] = 40;
    }
  return *recorder::tables::encode_webp_at(rgba, kWidth, kHeight, 80);
}

// The Library window over a library of many guides the size of saved ones
// (written by the listing benchmark with VORSEL_BENCH_LIBRARY_AT and linked
// in here, every cover a screen-sized picture, the listing's record written
// before the program starts): the time to its first cards on the first
// opening after the start (cold) and on opening it again after it was
// closed (warm), the time of a search, the tree's memory before, at its
// peak while the whole list is scrolled through, after that, and a minute
// after the window closed.
TEST(MemoryFigures, LibraryOfManyGuides) {
  const char* out = std::getenv("VORSEL_MEMORY_FIGURES");
  const char* kept = std::getenv("VORSEL_MEMORY_LIBRARY");
  if (!out || !kept) GTEST_SKIP() << "run by apps/vorsel/bench/memory.sh --library";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const auto library = recorder::storage::library_dir();
  ASSERT_TRUE(library);
  std::filesystem::create_directories(library->parent_path());
  ASSERT_EQ(std::system(("cp -al '" + std::string(kept) + "' '" + library->string() + "'").c_str()), 0);
  const auto cover = library->parent_path() / "cover.webp";
  std::ofstream(cover, std::ios::binary) << screen_picture();
  std::size_t guides = 0;
  for (const auto& folder : std::filesystem::directory_iterator(*library)) {
    ++guides;
    for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
      if (file.path().filename() == "manifest.json") continue;
      std::filesystem::remove(file.path());
      std::filesystem::create_hard_link(cover, file.path());
    }
  }
  ASSERT_GT(guides, 0u);
  // A user's library was listed before, in an earlier run: the listing's
  // record is on disk when the program starts. It is written only for
  // manifests whose change time has settled, and linking them changed it;
  // and by a process of its own, so that what that listing held is in
  // none of the figures.
  std::this_thread::sleep_for(4s);
  const auto data = recorder::storage::app_data_dir();
  ASSERT_TRUE(data);
  const pid_t lister = ::fork();
  ASSERT_GE(lister, 0);
  if (lister == 0) {
    recorder::storage::keep_listing_records_in(*data / "listing-records");
    const bool all = recorder::storage::summarize_folder_guides(*library).guides == guides;
    recorder::storage::wait_for_listing_records();
    std::_Exit(all ? 0 : 1);
  }
  int listed = 0;
  ASSERT_EQ(::waitpid(lister, &listed, 0), lister);
  ASSERT_TRUE(WIFEXITED(listed) && WEXITSTATUS(listed) == 0) << "the record was not written";

  std::ostringstream figures;
  figures << "guides " << guides << "\n";
  PeakWatch watch;
  Clock::time_point mark;
  Settling settling;
  auto settled = [&](const std::string& name) {
    return [&, name] {
      if (!settling.settled()) return false;
      figures << figure_lines(name, tree_memory(::getpid()));
      return true;
    };
  };
  auto elapsed_ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - mark).count();
  };
  // What the page last said, on the error stream whenever it changes.
  auto done = [](std::string word) {
    return [word = std::move(word), said = std::string()](const std::string& a) mutable {
      if (a != said) std::fprintf(stderr, "page: %s\n", (said = a).c_str());
      return a == "\"" + word + "\"";
    };
  };
  // The first cards in view with their covers drawn.
  const std::string first_cards = R"JS(
    const main = document.querySelector('.qm-library__main');
    const covers = [...document.querySelectorAll('.qm-card__cover img')];
    const loaded = covers.filter((img) => img.complete && img.naturalWidth > 0).length;
    if (!main || covers.length < 4 || loaded < covers.length)
      return document.querySelectorAll('.qm-card').length + ' cards, ' + loaded + ' of ' + covers.length + ' covers';
    return 'shown';
  )JS";

  // Where an opening's time goes, by the page's own clock: when the window
  // became visible, when the guide list's answer came and how long its
  // text took to parse, when the first card was drawn and when the last
  // cover of the first screen had loaded; and each call's round trip.
  // Put into every page before its own scripts run, so that it sees a page
  // that loads on the first opening as well as one shown again.
  const std::string probe = R"JS((() => {
    if (!location.pathname.includes('library')) return;
    const p = (window.__probe = { visible: 0, calls: [], parses: [], firstCard: 0, lastCover: 0, covers: 0 });
    const reset = () => Object.assign(p, { visible: Date.now(), calls: [], parses: [], firstCard: 0, lastCover: 0, covers: 0 });
    if (document.visibilityState === 'visible') reset();
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') reset();
    });
    const parse = JSON.parse;
    JSON.parse = function (text, ...rest) {
      const from = Date.now();
      const value = parse.call(this, text, ...rest);
      if (typeof text === 'string' && text.length > 100000) p.parses.push({ from, ms: Date.now() - from, kb: text.length >> 10 });
      return value;
    };
    const handler = window.webkit.messageHandlers.quellmark;
    const post = handler.postMessage.bind(handler);
    handler.postMessage = (message) => {
      const sent = Date.now();
      return post(message).then((reply) => {
        if (message && message.op === 'invoke')
          p.calls.push({ name: message.name, sent, back: Date.now(), kb: ((reply && reply.json) || '').length >> 10 });
        return reply;
      });
    };
    new MutationObserver(() => {
      if (!p.firstCard && document.querySelector('.qm-card')) p.firstCard = Date.now();
    }).observe(document, { childList: true, subtree: true });
    document.addEventListener('load', (e) => {
      if (e.target instanceof HTMLImageElement && e.target.closest('.qm-card__cover')) {
        p.lastCover = Date.now();
        p.covers++;
      }
    }, true);
  })();)JS";
  shell.add_init_script(probe);
  // The probe's times as milliseconds after the tray's item was chosen.
  const std::string probe_times = R"JS(
    const p = window.__probe;
    if (!p) return 'no probe';
    const call = (name) => p.calls.find((c) => c.name === name) || { sent: 0, back: 0, kb: 0 };
    const guides = call('library_guides');
    const views = call('libraries_view');
    const parse = p.parses[0] || { from: 0, ms: 0, kb: 0 };
    return [p.visible, guides.sent, guides.back, guides.kb, parse.from, parse.ms, views.back, p.firstCard, p.lastCover, p.covers].join(' ');
  )JS";
  std::int64_t mark_epoch_ms = 0;
  auto epoch_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };

  // Scrolling 5,000 cards a screen at a time takes minutes on two busy cores.
  vorsel::e2e::PageSteps steps(std::chrono::seconds(1800));
  steps.native("set-up made the windows", [&] { return shell.has_window("home"); });
  steps.native("the start figure settles", settled("start"));
  for (const char* open : {"cold_open", "warm_open"}) {
    steps.native(std::string("the tray's Open Library is chosen: ") + open, [&, open] {
      watch.reset(open);
      mark = Clock::now();
      mark_epoch_ms = epoch_ms();
      return platform::shell::gtk::testing::activate_tray_item(shell, "quellmark.app-item");
    });
    steps.in_page("the first cards and their covers show", "library", first_cards, done("shown"));
    steps.native("the time is taken", [&, open] {
      figures << open << "_ms " << elapsed_ms() << "\n";
      return true;
    });
    steps.in_page("the page's times are read", "library", probe_times, [&, open](const std::string& a) {
      if (a == "\"no probe\"") return true;
      std::istringstream in(a.size() > 2 ? a.substr(1, a.size() - 2) : a);
      std::int64_t visible = 0, sent = 0, back = 0, kb = 0, parsed_at = 0, parse_ms = 0, views = 0, first_card = 0,
                   last_cover = 0, covers = 0;
      if (!(in >> visible >> sent >> back >> kb >> parsed_at >> parse_ms >> views >> first_card >> last_cover >> covers))
        return false;
      auto after = [&](std::int64_t at) { return at == 0 ? -1 : at - mark_epoch_ms; };
      figures << open << "_visible_ms " << after(visible) << "\n"
              << open << "_guides_sent_ms " << after(sent) << "\n"
              << open << "_guides_back_ms " << after(back) << "\n"
              << open << "_guides_kb " << kb << "\n"
              << open << "_parse_ms " << parse_ms << "\n"
              << open << "_views_back_ms " << after(views) << "\n"
              << open << "_first_card_ms " << after(first_card) << "\n"
              << open << "_last_cover_ms " << after(last_cover) << "\n"
              << open << "_covers " << covers << "\n";
      return true;
    });
    if (std::string(open) == "warm_open") break;
    // Each query another guide's title; the page's own clock times it, from
    // the typed text to the count line that answers it.
    for (const char* query : {"office printer 1234", "office printer 4321", "office printer 777"}) {
      steps.in_page(std::string("searched for ") + query, "library", std::string(R"JS(
        if (window.__searchMs !== undefined) {
          const ms = window.__searchMs;
          const at = window.__searchAt;
          delete window.__searchMs;
          delete window.__searchFrom;
          // The call that answered: when it left (after the page's wait)
          // and when its answer came, after the text was typed.
          const call = window.__probe.calls.filter((c) => c.name === 'search_library' && c.sent >= at).pop();
          return 'took ' + Math.round(ms) + ' ' + (call ? call.sent - at : -1) + ' ' + (call ? call.back - at : -1);
        }
        if (window.__searchFrom !== undefined) return null;
        const field = document.querySelector('.qm-library__search');
        const count = document.querySelector('.qm-library__count');
        if (!field) return null;
        const query = )JS") + json::Value(query).dump() + R"JS(;
        const watch = new MutationObserver(() => {
          const line = document.querySelector('.qm-library__count');
          if (line && line.textContent.includes(query)) {
            window.__searchMs = performance.now() - window.__searchFrom;
            watch.disconnect();
          }
        });
        watch.observe(document.querySelector('.qm-library__main'), { childList: true, subtree: true, characterData: true });
        window.__searchFrom = performance.now();
        window.__searchAt = Date.now();
        field.value = query;
        field.dispatchEvent(new Event('input', { bubbles: true }));
        return null;
      )JS",
                    [&, query](const std::string& a) {
                      if (a.rfind("\"took ", 0) != 0) return false;
                      std::istringstream in(a.substr(6, a.size() - 7));
                      long took = 0, sent = 0, back = 0;
                      in >> took >> sent >> back;
                      figures << "search_ms " << took << "\n"
                              << "search_sent_ms " << sent << "\n"
                              << "search_back_ms " << back << "\n";
                      return true;
                    });
    }
    steps.in_page("the search is cleared", "library", R"JS(
      const field = document.querySelector('.qm-library__search');
      if (field) field.value = '';
      field?.dispatchEvent(new Event('input', { bubbles: true }));
      return field ? 'cleared' : null;
    )JS",
                  done("cleared"));
    // A screen at a time, each once its covers have loaded.
    steps.in_page("the whole list is scrolled through", "library", R"JS(
      const main = document.querySelector('.qm-library__main');
      const box = main.getBoundingClientRect();
      const shown = [...document.querySelectorAll('.qm-card__cover img')].filter((img) => {
        const r = img.getBoundingClientRect();
        return r.bottom > box.top && r.top < box.bottom;
      });
      if (shown.some((img) => !img.complete)) return null;
      if (main.scrollTop + main.clientHeight >= main.scrollHeight - 2) return 'bottom';
      main.scrollTop += main.clientHeight;
      return null;
    )JS",
                  done("bottom"));
    steps.native("the scrolled figure settles", [&, peak = settled("scrolled")]() mutable {
      if (!peak()) return false;
      figures << figure_lines("scroll_peak", watch.peak());
      return true;
    });
    steps.native("the Library window is closed", [&, asked = false]() mutable {
      if (!asked) asked = platform::shell::gtk::testing::request_close(shell, "library").ok();
      if (mapped(shell, "library")) return false;
      mark = Clock::now();
      return true;
    });
    steps.native("a minute passes", [&] {
      if (Clock::now() - mark < kAfterReview) return false;
      figures << figure_lines("after_close", tree_memory(::getpid()));
      return true;
    });
  }
  steps.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);
  std::ofstream(out) << figures.str();
}

// A guide of many steps, each a picture of its own the size of the
// screen, in the Library and then in the Viewer, stepped through to its
// end: the tree's memory before, with the Library open, with the Viewer
// open on the guide's cover, at its peak while stepping through, once
// settled at the last step, and a minute after both windows closed.
TEST(MemoryFigures, AGuideOfManyStepsInTheLibraryAndTheViewer) {
  const char* out = std::getenv("VORSEL_MEMORY_FIGURES");
  const char* asked = std::getenv("VORSEL_MEMORY_VIEWER_STEPS");
  if (!out || !asked) GTEST_SKIP() << "run by apps/vorsel/bench/memory.sh --viewer";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const auto library = recorder::storage::library_dir();
  ASSERT_TRUE(library);
  const int count = std::max(1, std::atoi(asked));
  recorder::storage::IncomingGuide guide;
  guide.title = "A long guide";
  guide.collection = "Office";
  for (int i = 0; i < count; ++i) {
    recorder::storage::IncomingStep step;
    step.title = "Change setting " + std::to_string(i + 1);
    step.width = 1920;
    step.height = 1080;
    step.frame = screen_picture(1000 + static_cast<std::uint32_t>(i));
    step.appName = "Editor";
    guide.steps.push_back(std::move(step));
  }
  const auto stored = recorder::storage::store_server_guide_folder(*library, guide, 1'800'000'000'000, false);
  ASSERT_TRUE(std::holds_alternative<std::string>(stored));

  std::ostringstream figures;
  figures << "steps " << count << "\n";
  PeakWatch watch;
  Clock::time_point mark;
  Settling settling;
  auto settled = [&](const std::string& name) {
    return [&, name] {
      if (!settling.settled()) return false;
      figures << figure_lines(name, tree_memory(::getpid()));
      return true;
    };
  };
  auto answers = [](std::string word) { return [word = std::move(word)](const std::string& a) { return a == "\"" + word + "\""; }; };
  vorsel::e2e::PageSteps steps(std::chrono::seconds(900));
  steps.native("set-up made the windows", [&] { return shell.has_window("home"); });
  steps.native("the start figure settles", settled("start"));
  steps.native("the tray's Open Library is chosen", [&] {
    watch.reset("library");
    return platform::shell::gtk::testing::activate_tray_item(shell, "quellmark.app-item");
  });
  steps.in_page("the guide's card shows with its cover", "library", R"JS(
    const img = document.querySelector('.qm-card .qm-card__cover img');
    return img && img.complete && img.naturalWidth > 0 ? 'shown' : null;
  )JS",
                answers("shown"));
  steps.native("the Library's figure settles", settled("library"));
  steps.in_page("View is pressed", "library", R"JS(
    const view = [...document.querySelectorAll('.qm-card button')].find((b) => b.textContent.trim() === 'View');
    if (!view) return null;
    view.click();
    return 'pressed';
  )JS",
                answers("pressed"));
  steps.native("the Viewer is shown", [&] { return vorsel::e2e::window_shown(shell, "viewer"); });
  steps.in_page("the Viewer's cover shows over a loaded picture", "viewer", R"JS(
    const img = document.querySelector('.qm-viewer__backdrop');
    return document.querySelector('.qm-viewer__cover') && img && img.complete && img.naturalWidth > 0 ? 'shown' : null;
  )JS",
                answers("shown"));
  steps.native("the Viewer's figure settles", settled("viewer"));
  steps.native("the stepping begins", [&] {
    watch.reset("stepping");
    return true;
  });
  // The right arrow once the step shown has its picture drawn.
  steps.in_page("every step is shown in turn", "viewer", R"JS(
    const at = (document.querySelector('.qm-viewer__count')?.textContent ?? '').match(/(\d+)\D+(\d+)/);
    const scene = document.querySelector('.qm-viewer__scene:not(.qm-viewer__scene--leaving)');
    if (at) {
      const img = scene?.querySelector('.qm-review__picture:not(.qm-review__picture--incoming)');
      if (!img || !img.complete || img.naturalWidth === 0 || scene.querySelector('.qm-review__picture--incoming'))
        return 'step ' + at[1] + (document.querySelector('.qm-review__damaged') ? ': its picture did not load' : ': drawing');
      if (at[1] === at[2]) return 'end';
    }
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    return 'pressed at ' + (at ? at[1] : 'the cover');
  )JS",
                [said = std::string()](const std::string& a) mutable {
                  if (a != said && a.find("pressed") == std::string::npos) std::fprintf(stderr, "viewer: %s\n", (said = a).c_str());
                  return a == "\"end\"";
                });
  steps.native("the last step's figure settles", [&, last = settled("last_step")]() mutable {
    if (!last()) return false;
    figures << figure_lines("stepping_peak", watch.peak());
    return true;
  });
  for (const char* window : {"viewer", "library"}) {
    steps.native(std::string("the window is closed: ") + window, [&, window, closing = false]() mutable {
      if (!closing) closing = platform::shell::gtk::testing::request_close(shell, window).ok();
      if (mapped(shell, window)) return false;
      mark = Clock::now();
      return true;
    });
  }
  steps.native("a minute passes", [&] {
    if (Clock::now() - mark < kAfterReview) return false;
    figures << figure_lines("after_close", tree_memory(::getpid()));
    return true;
  });
  steps.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);
  std::ofstream(out) << figures.str();
}

}  // namespace memory_e2e_test
