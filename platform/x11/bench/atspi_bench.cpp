#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/desktop.hpp"

extern char** environ;

using namespace platform::desktop;

// The accessibility share of one click: the element under the point and
// the ten cached properties of a GTK button in another process, on the
// display DISPLAY names and its session's accessibility bus. Without a
// display, a bus or a bridge in the button's app the benchmarks say so and
// skip.
namespace {

constexpr const char* kAppSwitch = "VORSEL_ATSPI_BENCH_APP";
constexpr int kReportFd = 3, kHoldFd = 4;

// The button's app is this program again, started with kAppSwitch set: it
// shows one button, tells where it is on fd 3 and runs until fd 4 closes.
void run_button_app() {
  if (!gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(window), 40, 40);
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 120);
  GtkWidget* button = gtk_button_new_with_label("Bench button");
  gtk_container_add(GTK_CONTAINER(window), button);
  gtk_widget_show_all(window);
  while (!gtk_widget_get_mapped(button)) gtk_main_iteration();
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
  GtkAllocation a;
  gtk_widget_get_allocation(button, &a);
  std::string line = std::to_string(x + a.x) + " " + std::to_string(y + a.y) + " " + std::to_string(a.width) + " " +
                     std::to_string(a.height) + "\n";
  [[maybe_unused]] auto n = ::write(kReportFd, line.data(), line.size());
  ::close(kReportFd);
  GIOChannel* channel = g_io_channel_unix_new(kHoldFd);
  g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                 [](GIOChannel*, GIOCondition, gpointer) -> gboolean {
                   gtk_main_quit();
                   return G_SOURCE_REMOVE;
                 },
                 nullptr);
  gtk_main();
}

// Runs before main when this program was started as the button's app.
const bool kIsButtonApp = [] {
  if (!std::getenv(kAppSwitch)) return false;
  run_button_app();
  std::_Exit(0);
}();

struct ButtonApp {
  pid_t pid = -1;
  std::optional<Rect> button;

  ButtonApp() {
    if (!std::getenv("DISPLAY")) return;
    int report[2], hold[2];
    if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report[1], kReportFd);
    posix_spawn_file_actions_adddup2(&actions, hold[0], kHoldFd);
    std::vector<std::string> env_text{std::string(kAppSwitch) + "=1"};
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    if (posix_spawn(&pid, self, &actions, nullptr, argv, env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char line[128] = {};
    FILE* in = ::fdopen(report[0], "r");
    Rect r;
    if (pid > 0 && in && std::fgets(line, sizeof line, in) &&
        std::sscanf(line, "%d %d %d %d", &r.x, &r.y, &r.width, &r.height) == 4) {
      button = r;
    }
    if (in) std::fclose(in);
  }
  ~ButtonApp() {
    ::close(hold_);
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }

 private:
  int hold_ = -1;
};

struct Setup {
  std::unique_ptr<ButtonApp> app;
  std::unique_ptr<Desktop> desktop;
  std::shared_ptr<Automation> automation;
  Point point{};
  std::string problem;

  Setup() {
    const char* bridge = std::getenv("NO_AT_BRIDGE");
    const char* gtk = std::getenv("GTK_A11Y");
    if ((bridge && std::string(bridge) == "1") || (gtk && std::string(gtk) == "none")) {
      problem = "GTK's accessibility bridge is switched off here";
      return;
    }
    app = std::make_unique<ButtonApp>();
    if (!app->button) {
      problem = "no display, or the button app did not start";
      return;
    }
    desktop = x11::make_x11_desktop();
    point = {app->button->x + app->button->width / 2, app->button->y + app->button->height / 2};
    // The app takes up to a second to join the bus.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (!automation) {
        auto opened = desktop->open_automation({});
        if (opened) automation = *opened;
      }
      if (automation) {
        auto found = automation->element_from_point(point);
        if (found && *found) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    problem = automation ? "the button app has no tree on the accessibility bus" : "no accessibility bus";
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_ElementFromPoint(benchmark::State& state) {
  auto& s = setup();
  if (!s.problem.empty()) {
    state.SkipWithError(s.problem.c_str());
    return;
  }
  for (auto _ : state) {
    auto found = s.automation->element_from_point(s.point);
    if (!found || !*found) {
      state.SkipWithError("the lookup failed");
      return;
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_ElementFromPoint)->Unit(benchmark::kMillisecond);

// The ten cached properties of the button, as a snapshot of its parent's
// children.
void BM_CachedSetOfTheButton(benchmark::State& state) {
  auto& s = setup();
  if (!s.problem.empty()) {
    state.SkipWithError(s.problem.c_str());
    return;
  }
  auto button = s.automation->element_from_point(s.point);
  if (!button || !*button) {
    state.SkipWithError("the button cannot be found");
    return;
  }
  auto parent = s.automation->parent(**button);
  if (!parent || !*parent) {
    state.SkipWithError("the button's parent cannot be read");
    return;
  }
  for (auto _ : state) {
    auto kids = s.automation->children_cached(**parent);
    if (!kids) {
      state.SkipWithError("the snapshot failed");
      return;
    }
    benchmark::DoNotOptimize(kids);
  }
}
BENCHMARK(BM_CachedSetOfTheButton)->Unit(benchmark::kMillisecond);

// The element under the point with its ten cached properties read in the
// same task, each call sent at once...
void BM_ElementFromPointWithItsFacts(benchmark::State& state) {
  auto& s = setup();
  if (!s.problem.empty()) {
    state.SkipWithError(s.problem.c_str());
    return;
  }
  for (auto _ : state) {
    auto found = s.automation->element_from_point_cached(s.point);
    if (!found || !*found || !s.automation->read(**found, Property::name, Form::cached)) {
      state.SkipWithError("the lookup failed");
      return;
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_ElementFromPointWithItsFacts)->Unit(benchmark::kMillisecond);

// ...against the live element and each of the ten read after it, one call
// at a time.
void BM_ElementFromPointThenEachFact(benchmark::State& state) {
  auto& s = setup();
  if (!s.problem.empty()) {
    state.SkipWithError(s.problem.c_str());
    return;
  }
  for (auto _ : state) {
    auto found = s.automation->element_from_point(s.point);
    if (!found || !*found) {
      state.SkipWithError("the lookup failed");
      return;
    }
    for (int p = 0; p <= static_cast<int>(Property::expand_collapse_available); ++p) {
      auto value = s.automation->read(**found, static_cast<Property>(p), Form::current);
      benchmark::DoNotOptimize(value);
    }
  }
}
BENCHMARK(BM_ElementFromPointThenEachFact)->Unit(benchmark::kMillisecond);

}  // namespace
