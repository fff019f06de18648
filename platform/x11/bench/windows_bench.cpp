#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/desktop.hpp"

using namespace platform::desktop;

// The window list the recorder takes at every click, over sixty plain
// top-level windows (each with a class, a title and a process) on the
// display DISPLAY names; without one the benchmark says so and skips.
namespace {

constexpr int kWindows = 60;

struct Windows {
  std::unique_ptr<Desktop> desktop;
  xcb_connection_t* c = nullptr;

  Windows() {
    desktop = x11::make_x11_desktop();
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto atom = [&](const char* name) {
      auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                          nullptr);
      xcb_atom_t a = reply ? reply->atom : 0;
      std::free(reply);
      return a;
    };
    const xcb_atom_t pid_atom = atom("_NET_WM_PID");
    const std::uint32_t pid = 4242;
    const char wm_class[] = "bench\0BenchWindow";
    for (int i = 0; i < kWindows; ++i) {
      xcb_window_t id = xcb_generate_id(c);
      std::uint32_t colour = 0x202020u + static_cast<std::uint32_t>(i);
      xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, static_cast<std::int16_t>(10 * i),
                        static_cast<std::int16_t>(5 * i), 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                        XCB_CW_BACK_PIXEL, &colour);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wm_class, wm_class);
      std::string title = "Window " + std::to_string(i);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                          static_cast<std::uint32_t>(title.size()), title.data());
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, pid_atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
      xcb_map_window(c, id);
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  ~Windows() {
    if (c) xcb_disconnect(c);
  }
};

void BM_TopLevelWindows(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display: DISPLAY is unset");
    return;
  }
  static Windows made;
  if (xcb_connection_has_error(made.c)) {
    state.SkipWithError("the X display cannot be reached");
    return;
  }
  std::size_t listed = 0;
  for (auto _ : state) {
    auto windows = made.desktop->top_level_windows();
    listed = windows.size();
    benchmark::DoNotOptimize(windows.data());
  }
  state.counters["windows"] = static_cast<double>(listed);
}

}  // namespace

BENCHMARK(BM_TopLevelWindows)->UseRealTime()->Unit(benchmark::kMillisecond);
