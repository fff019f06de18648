#pragma once

// What the memory figures of the real program share (apps/vorsel/bench/
// memory.sh runs them): the proportional memory of the program's process
// tree (the program and the web and network processes it started) told
// apart by process, sampled four times a second for its peak, read once it
// has settled; and the screen-sized pictures of the Library's and the
// Viewer's guides. The figures go to the file VORSEL_MEMORY_FIGURES names,
// one "name value" a line.

#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/gtk/testing.hpp"
#include "platform/shell/shell.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "script.hpp"

namespace memory_e2e_test {

using platform::shell::Shell;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline constexpr auto kAfterReview = 60s;

inline std::vector<int> children_of(int pid) {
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
inline std::atomic<int> not_of_the_program{0};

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

inline std::string comm_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Which of the program's tree a process is.
enum class Part { program, web, other };

// Visits every process of the program's tree under `pid`, the app a
// recording looks at left out.
inline void each_of_tree(int pid, const std::function<void(int, Part)>& visit) {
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

inline TreeMemory tree_memory(int pid) {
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

inline long tree_pss_kb(int pid) { return tree_memory(pid).total; }

// "name_total_pss_kb …" lines of one moment.
inline std::string figure_lines(const std::string& name, const TreeMemory& m) {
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
inline std::string allocator_line() {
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

inline bool mapped(Shell& shell, const std::string& label) {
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

// The steps that take the tree's figure `name` once it has settled; one
// figure settles at a time.
class SettledFigures {
 public:
  explicit SettledFigures(std::ostringstream& figures) : figures_(figures) {}
  std::function<bool()> operator()(std::string name) {
    return [this, name = std::move(name)] {
      if (!settling_.settled()) return false;
      figures_ << figure_lines(name, tree_memory(::getpid()));
      return true;
    };
  }

 private:
  std::ostringstream& figures_;
  Settling settling_;
};

// A screen-sized picture with a screen's detail: panels of flat colour,
// lines of small dark marks like text on them. A WebP of some 100 KB, as a
// saved frame is; each seed gives other marks.
inline std::string screen_picture(std::uint32_t seed = 12345) {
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

// The end of a run in the Library or the Viewer: `windows` closed in turn
// as a user closes them, each once the one before is gone from the screen;
// then a minute passes and the tree's "after_close" figure is taken.
inline void close_and_take_the_figure_after(vorsel::e2e::PageSteps& steps, Shell& shell,
                                            std::vector<std::string> windows, std::ostringstream& figures) {
  auto closed_at = std::make_shared<Clock::time_point>();
  for (std::string window : windows) {
    steps.native("the window is closed: " + window, [&shell, closed_at, window, asked = false]() mutable {
      if (!asked) asked = platform::shell::gtk::testing::request_close(shell, window).ok();
      if (mapped(shell, window)) return false;
      *closed_at = Clock::now();
      return true;
    });
  }
  steps.native("a minute passes", [&figures, closed_at] {
    if (Clock::now() - *closed_at < kAfterReview) return false;
    figures << figure_lines("after_close", tree_memory(::getpid()));
    return true;
  });
}

}  // namespace memory_e2e_test
