// The grab's share of a click's one-second budget on a 1920 × 1080 frame:
// the display grab with its conversion, covering and finishing, each of
// those steps alone, the composition of an app's windows, the resampler
// and the thumbnail encoding. The X11 grab runs only where DISPLAY is set.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/sim.hpp"
#if VORSEL_BENCH_X11
#include <sys/resource.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <ctime>

#include "platform/x11/desktop.hpp"
#endif
#include "recorder/capture/display_grab/display_grab.hpp"
#include "recorder/capture/displays/displays.hpp"
#include "recorder/capture/resolution/resample.hpp"
#include "recorder/capture/source/target_frames.hpp"
#include "recorder/capture/thumbnail/table.hpp"
#include "support/smoke.hpp"

namespace {

namespace capture = recorder::capture;

std::vector<std::uint8_t> pattern(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31 + i / 4099);
  return pixels;
}

// One 1920 × 1080 display with six windows of one app, installed for the
// process while the benchmark runs.
class SimDesk {
 public:
  SimDesk() {
    std::string windows;
    for (int i = 0; i < 6; ++i) {
      if (i > 0) windows += ',';
      windows += R"({"id": )" + std::to_string(i + 1) + R"(, "class": "App", "process": 10, "visible": true,
                   "bounds": [)" + std::to_string(60 + i * 150) + ", " + std::to_string(40 + i * 90) +
                 R"(, 800, 600], "fill": "#)" + (i % 2 ? "ff8040c0" : "2080f0ff") + R"("})";
    }
    auto sim = platform::desktop::SimDesktop::from_scenario_text(
        R"({"ownProcess": 100, "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "scale": 1}], "windows": [)" +
        windows + "]}");
    if (!sim.ok()) {
      error = sim.error().message;
      return;
    }
    platform::desktop::uninstall_for_tests();
    if (!platform::desktop::install(std::move(sim).value()).ok()) error = "the desktop could not be installed";
  }
  ~SimDesk() { platform::desktop::uninstall_for_tests(); }
  std::string error;
};

void BM_DisplayGrabAndFrame1920x1080Sim(benchmark::State& state) {
  SimDesk desk;
  if (!desk.error.empty()) return state.SkipWithError(desk.error.c_str());
  for (auto _ : state) {
    auto frame = capture::display_capture_open(960, 540);
    if (!frame) return state.SkipWithError(frame.error().sentence.c_str());
    benchmark::DoNotOptimize(frame->pixels.data());
  }
}
BENCHMARK(BM_DisplayGrabAndFrame1920x1080Sim)->Unit(benchmark::kMillisecond);

// A click's frame taken from the picture kept at its press instead of a
// grab: the copy out of the keeper, the conversion and the finish.
void BM_ClickFrameFromKeptPicture1920x1080Sim(benchmark::State& state) {
  SimDesk desk;
  if (!desk.error.empty()) return state.SkipWithError(desk.error.c_str());
  auto& sim = static_cast<platform::desktop::SimDesktop&>(platform::desktop::get());
  sim.keep_display_pictures(true);
  sim.click({960, 540});
  const auto grabs = sim.display_grabs("1");
  for (auto _ : state) {
    // The sim stamps presses with the clock's milliseconds; every later time
    // finds the picture.
    auto frame = capture::display_capture_open(960, 540, 0x7fffffffu);
    if (!frame) return state.SkipWithError(frame.error().sentence.c_str());
    benchmark::DoNotOptimize(frame->pixels.data());
  }
  if (sim.display_grabs("1") != grabs) state.SkipWithError("the kept picture was not used");
}
BENCHMARK(BM_ClickFrameFromKeptPicture1920x1080Sim)->Unit(benchmark::kMillisecond);

#if VORSEL_BENCH_X11
// The X11 desktop installed for the process, and its first monitor; false
// (with the benchmark skipped) without a display.
bool install_x11(benchmark::State& state, capture::displays::MonitorSample& monitor) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    state.SkipWithError("no DISPLAY");
    return false;
  }
  std::string problem;
  auto x11 = platform::desktop::x11::make_x11_desktop(std::nullopt, &problem);
  platform::desktop::uninstall_for_tests();
  if (!x11 || !problem.empty() || !platform::desktop::install(std::move(x11)).ok()) {
    state.SkipWithError(problem.empty() ? "the desktop could not be installed" : problem.c_str());
    return false;
  }
  const auto monitors = capture::displays::monitor_samples(platform::desktop::get());
  if (monitors.empty()) {
    state.SkipWithError("no monitor");
    return false;
  }
  monitor = monitors.front();
  return true;
}

// The whole grab of a frame: the desktop's picture, the window list for the
// never-recorded apps, the conversion, the covering and the finish.
void BM_DisplayGrabAndFrameX11(benchmark::State& state) {
  capture::displays::MonitorSample monitor;
  if (!install_x11(state, monitor)) return;
  const capture::Box area = capture::displays::logical_rect(monitor);
  for (auto _ : state) {
    auto frame = capture::display_capture_open(area.x + area.width / 2, area.y + area.height / 2);
    if (!frame) return state.SkipWithError(frame.error().sentence.c_str());
    benchmark::DoNotOptimize(frame->pixels.data());
  }
  state.counters["width"] = area.width;
  platform::desktop::uninstall_for_tests();
}
BENCHMARK(BM_DisplayGrabAndFrameX11)->Unit(benchmark::kMillisecond);

// The desktop's share of it alone.
void BM_X11DisplayGrabAlone(benchmark::State& state) {
  capture::displays::MonitorSample monitor;
  if (!install_x11(state, monitor)) return;
  for (auto _ : state) {
    auto frame = platform::desktop::get().display_grab(monitor.display);
    if (!frame) return state.SkipWithError("the grab failed");
    benchmark::DoNotOptimize(frame->bgra.data());
  }
  platform::desktop::uninstall_for_tests();
}
BENCHMARK(BM_X11DisplayGrabAlone)->Unit(benchmark::kMillisecond);

// The X server's millisecond count, which Xvfb and Xorg take from the
// monotonic clock.
std::uint32_t x_server_time_guess() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec) / 1000000);
}

double cpu_seconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// A click's frame from the picture kept before its press, against the grab
// above; the keeper runs while the benchmark does.
void BM_X11ClickFrameFromKeptPicture(benchmark::State& state) {
  capture::displays::MonitorSample monitor;
  if (!install_x11(state, monitor)) return;
  auto& desktop = platform::desktop::get();
  desktop.keep_display_pictures(true);
  for (int i = 0; i < 200 && !desktop.kept_display_picture(monitor.display, x_server_time_guess()); ++i) {
    usleep(10000);
  }
  const capture::Box area = capture::displays::logical_rect(monitor);
  for (auto _ : state) {
    auto frame = capture::display_capture_open(area.x + area.width / 2, area.y + area.height / 2, x_server_time_guess());
    if (!frame) return state.SkipWithError(frame.error().sentence.c_str());
    benchmark::DoNotOptimize(frame->pixels.data());
  }
  if (!desktop.kept_display_picture(monitor.display, x_server_time_guess())) state.SkipWithError("nothing was kept");
  desktop.keep_display_pictures(false);
  platform::desktop::uninstall_for_tests();
}
BENCHMARK(BM_X11ClickFrameFromKeptPicture)->Unit(benchmark::kMillisecond);

// A 640 × 360 window of its own connection at 100,100, said to belong to
// process `pid`, that can be repainted whole as a playing video is.
class PaintedWindow {
 public:
  explicit PaintedWindow(std::uint32_t pid) : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 100, 100, 640, 360, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    auto* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 11, "_NET_WM_PID"), nullptr);
    if (atom) {
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
      std::free(atom);
    }
    xcb_map_window(c_, window_);
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, window_, 0, nullptr);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  ~PaintedWindow() {
    if (window_) xcb_destroy_window(c_, window_);
    xcb_disconnect(c_);
  }
  PaintedWindow(const PaintedWindow&) = delete;
  PaintedWindow& operator=(const PaintedWindow&) = delete;
  bool open() const { return window_ != 0; }
  xcb_window_t id() const { return window_; }
  void paint(int frame) {
    const std::uint32_t colour[] = {static_cast<std::uint32_t>(frame * 0x0a0a0a)};
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, colour);
    const xcb_rectangle_t all{0, 0, 640, 360};
    xcb_poly_fill_rectangle(c_, window_, gc_, 1, &all);
    xcb_flush(c_);
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
};

// A process no window of this machine has, for the painted window.
constexpr std::uint32_t kPaintedApp = 0x3ffffff0;

// The process's CPU over one second while `keep` keeps pictures, with the
// screen still (arg 0) and with the painted window repainted 30 times a
// second (arg 1). `cpu_percent` is of one core; the drawing's own share is
// in it and is small.
void measure_keeping_cost(benchmark::State& state, const std::function<void(bool)>& keep) {
  capture::displays::MonitorSample monitor;
  if (!install_x11(state, monitor)) return;
  const bool playing = state.range(0) == 1;
  PaintedWindow window(kPaintedApp);
  if (!window.open()) return state.SkipWithError("no X connection of its own");
  keep(true);
  usleep(300000);
  double used = 0;
  for (auto _ : state) {
    const double before = cpu_seconds();
    for (int frame = 0; frame < 30; ++frame) {
      if (playing) window.paint(frame);
      usleep(33333);
    }
    used += cpu_seconds() - before;
  }
  state.counters["cpu_percent"] = benchmark::Counter(100 * used / double(state.iterations()));
  keep(false);
  platform::desktop::uninstall_for_tests();
}

// What keeping the displays' pictures costs the machine.
void BM_X11KeptPicturesIdleCost(benchmark::State& state) {
  measure_keeping_cost(state, [](bool keep) { platform::desktop::get().keep_display_pictures(keep); });
}
BENCHMARK(BM_X11KeptPicturesIdleCost)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(vorsel_bench::smoke_or(3, 1));

// The same for an app target: the painted window is the kept app's.
void BM_X11KeptWindowsIdleCost(benchmark::State& state) {
  measure_keeping_cost(state, [](bool keep) {
    platform::desktop::get().keep_window_pictures(keep ? std::optional<std::uint32_t>(kPaintedApp) : std::nullopt);
  });
}
BENCHMARK(BM_X11KeptWindowsIdleCost)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(vorsel_bench::smoke_or(3, 1));

// A window target's click frame from the windows kept before its press
// (arg 1: the copy out of the keeper, the composition and the finish),
// against the same frame grabbed live, window by window (arg 0).
void BM_X11ClickFrameFromKeptWindows(benchmark::State& state) {
  const bool kept = state.range(0) == 1;
  capture::displays::MonitorSample monitor;
  if (!install_x11(state, monitor)) return;
  PaintedWindow window(kPaintedApp);
  if (!window.open()) return state.SkipWithError("no X connection of its own");
  window.paint(3);
  auto& desktop = platform::desktop::get();
  if (kept) {
    desktop.keep_window_pictures(kPaintedApp);
    for (int i = 0; i < 200 && desktop.kept_window_pictures(x_server_time_guess()).empty(); ++i) usleep(10000);
  }
  capture::source::WindowTargetRequest request{std::nullopt, 400, 300, window.id(), kPaintedApp, std::nullopt};
  for (auto _ : state) {
    if (kept) request.pressed_at = x_server_time_guess();
    auto frame = capture::source::frame_window_target(request);
    if (!frame) return state.SkipWithError(frame.error().sentence.c_str());
    benchmark::DoNotOptimize(frame->pixels.data());
  }
  if (kept && desktop.kept_window_pictures(x_server_time_guess()).empty()) state.SkipWithError("nothing was kept");
  desktop.keep_window_pictures(std::nullopt);
  platform::desktop::uninstall_for_tests();
}
BENCHMARK(BM_X11ClickFrameFromKeptWindows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

void BM_ComposeTargetArea6Windows(benchmark::State& state) {
  SimDesk desk;
  if (!desk.error.empty()) return state.SkipWithError(desk.error.c_str());
  const auto monitors = capture::displays::monitor_samples(platform::desktop::get());
  std::vector<recorder::settings::WindowArea> windows;
  for (int i = 5; i >= 0; --i) windows.push_back({std::uint64_t(i + 1), 10u, 60.0 + i * 150, 40.0 + i * 90, 800, 600});
  for (auto _ : state) {
    auto frame = capture::source::compose_target_area(monitors.front(), {0, 0, 1920, 1080}, windows, false, 0);
    if (!frame) return state.SkipWithError(frame.error().sentence.c_str());
    benchmark::DoNotOptimize(frame->pixels.data());
  }
}
BENCHMARK(BM_ComposeTargetArea6Windows)->Unit(benchmark::kMillisecond);

void BM_RgbaFromPaddedRows1920x1080(benchmark::State& state) {
  const std::uint32_t pitch = 1920 * 4 + 64;
  std::vector<std::uint8_t> rows(std::size_t(pitch) * 1080, 0x7f);
  for (auto _ : state) {
    auto rgba = capture::rgba_from_rows(rows, pitch, 1920, 1080, false);
    benchmark::DoNotOptimize(rgba->data());
  }
}
BENCHMARK(BM_RgbaFromPaddedRows1920x1080)->Unit(benchmark::kMicrosecond);

void BM_FinishFrameAtScale1(benchmark::State& state) {
  const auto pixels = pattern(1920, 1080);
  for (auto _ : state) {
    auto frame = capture::finish_frame(pixels, 1920, 1080, {0, 0, 1920, 1080});
    benchmark::DoNotOptimize(frame->pixels.data());
  }
}
BENCHMARK(BM_FinishFrameAtScale1)->Unit(benchmark::kMicrosecond);

void BM_Resample(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  const auto pixels = pattern(width, height);
  for (auto _ : state) {
    auto out = capture::resolution::resample_rgba(pixels, width, height, 1920, 1080);
    benchmark::DoNotOptimize(out.data());
  }
}
// 150 % to 1920 × 1080 through the general path, and the 200 % halving.
BENCHMARK(BM_Resample)->Args({2880, 1620})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void BM_EncodeThumbnailWebp256x144(benchmark::State& state) {
  const capture::RgbaPicture picture{pattern(256, 144), 256, 144};
  for (auto _ : state) {
    auto webp = capture::thumbnail::encode_thumbnail_webp(picture);
    benchmark::DoNotOptimize(webp);
  }
}
BENCHMARK(BM_EncodeThumbnailWebp256x144)->Unit(benchmark::kMicrosecond);

}  // namespace
