#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/x11/desktop.hpp"

using namespace platform::desktop;

// Display grabs on the display DISPLAY names (run under
// `xvfb-run -s "-screen 0 1920x1080x24"` for the 1920 × 1080 figure); without
// one, each benchmark says so and skips. The grab's share of the one-second
// budget a click has is the `click_share` counter: seconds per grab.
namespace {

struct Scene {
  std::unique_ptr<Desktop> desktop;
  std::string display_id;
  xcb_connection_t* c = nullptr;
  xcb_window_t excluded = 0;

  // A large window with a smaller one over it, both painted by the server.
  Scene() {
    desktop = x11::make_x11_desktop();
    auto displays = desktop->displays();
    if (displays.empty()) return;
    display_id = displays.front().id;
    c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto window = [&](std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h, std::uint32_t colour) {
      xcb_window_t id = xcb_generate_id(c);
      std::uint32_t values[] = {colour, 1};
      xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                        screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
      xcb_map_window(c, id);
      return id;
    };
    window(100, 100, 1200, 800, 0x3366cc);
    excluded = window(300, 300, 400, 300, 0xcc6633);
    xcb_flush(c);
  }
  ~Scene() {
    if (c) xcb_disconnect(c);
  }
};

Scene* scene(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display: DISPLAY is unset");
    return nullptr;
  }
  static Scene made;
  if (made.display_id.empty()) {
    state.SkipWithError("the X display lists no monitor");
    return nullptr;
  }
  return &made;
}

void grab(benchmark::State& state, bool exclude) {
  Scene* s = scene(state);
  if (!s) return;
  s->desktop->set_display_affinity(s->excluded, exclude);
  std::uint32_t width = 0, height = 0;
  for (auto _ : state) {
    auto frame = s->desktop->display_grab(s->display_id);
    if (!frame) {
      state.SkipWithError("the grab failed");
      break;
    }
    width = frame->width;
    height = frame->height;
    benchmark::DoNotOptimize(frame->bgra.data());
  }
  s->desktop->set_display_affinity(s->excluded, false);
  state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
  state.counters["click_share"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DisplayGrab(benchmark::State& state) { grab(state, false); }
void BM_DisplayGrabWithExcludedWindow(benchmark::State& state) { grab(state, true); }

}  // namespace

BENCHMARK(BM_DisplayGrab)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayGrabWithExcludedWindow)->UseRealTime()->Unit(benchmark::kMillisecond);
