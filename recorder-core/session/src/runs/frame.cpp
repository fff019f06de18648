#include "recorder/session/runs/frame.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <utility>

#include "platform/clock.hpp"
#include "platform/desktop/desktop.hpp"
#include "recorder/capture/displays/displays.hpp"
#include "recorder/program/app_hooks.hpp"
#include "recorder/program/pane.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/session/runs/pending.hpp"
#include "recorder/session/windows/home_panel.hpp"
#include "recorder/session/windows/panel_place.hpp"
#include "recorder/session/windows/registry.hpp"
#include "recorder/steps/capture/hooks/click_hook.hpp"
#include "recorder/steps/capture/hooks/typing.hpp"
#include "recorder/steps/run_typing.hpp"
#include "recorder/system/assist.hpp"
#include "recorder/system/setup.hpp"

namespace recorder::runs {

namespace {

using platform::shell::Region;
using Instant = std::chrono::steady_clock::time_point;

struct ScreenshotSlot {
  // Empty while the picture is being prepared.
  std::string name;
  std::string bytes;
  std::string content_type;
  std::uint64_t generation = 0;
  std::uint64_t step = 0;
};

struct IconSlot {
  std::string name;
  std::string key;
  std::shared_ptr<const system::GuidePicture> picture;
  std::uint64_t generation = 0;
};

// Everything behind the run lock.
struct OverlayState {
  std::optional<Rect> display;
  std::optional<Rect> dock;
  bool lightbox = false;
  std::optional<answers::RunCard> card;
  std::optional<platform::threads::Sender<CardPress>> presses;
  std::vector<Rect> hits;
  std::optional<ScreenshotSlot> shot;
  std::optional<IconSlot> icon;
  std::optional<Instant> last_escape;
  // The visible region last asked for, when the desktop does not blend.
  std::optional<std::vector<Region>> region;
  // The hit areas last given the window as the parts that take presses.
  std::optional<std::vector<Region>> input;
};

std::mutex& run_lock() {
  static auto* m = new std::mutex;
  return *m;
}
OverlayState& state() {
  static auto* s = new OverlayState;
  return *s;
}
// Set by the main-thread overlay task once the window exists; the window
// is never closed, so it stays set.
std::atomic<bool> overlay_built{false};

bool current(std::uint64_t generation) { return run_generation().is_current(generation); }

// Posts `task` to the main thread; it runs only while `generation` is
// current. A loop that closed drops it.
template <class Task>
void on_main(AppHandle app, std::uint64_t generation, Task task) {
  if (app.shell == nullptr) return;
  auto* shell = app.shell;
  (void)shell->post([shell, generation, task = std::move(task)]() mutable {
    if (current(generation)) task(*shell);
  });
}
// As above, for work of no one run (the end of one).
template <class Task>
void on_main_always(AppHandle app, Task task) {
  if (app.shell == nullptr) return;
  auto* shell = app.shell;
  (void)shell->post([shell, task = std::move(task)]() mutable { task(*shell); });
}

// Ignoring the cursor is the whole window letting presses through, at
// whatever size it is placed later.
void ignore_cursor(platform::shell::Shell& shell) {
  (void)shell.set_input_region(kRunCardWindow, std::vector<Region>{});
}

void emit_card_changed(AppHandle app) {
  if (app.shell) (void)app.shell->emit_to(kRunCardWindow, "run://card", json::Value(nullptr));
}

void claim_escape(AppHandle app, bool claim) {
  on_main_always(app, [claim](platform::shell::Shell& shell) {
    capture::hooks::claim_single_key_shortcut(AppHandle{&shell}, capture::hooks::EscapeOwner::guidedRun, claim);
  });
}

bool finite(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}
bool valid_area(const Rect& r) { return finite(r) && r.width >= 0 && r.height >= 0; }

Region region_of(const Rect& r) { return Region{r.x, r.y, r.width, r.height}; }

// Without a compositing manager the overlay is drawn only where it shows
// something: the hit areas and the band the ring takes round its target.
std::vector<Region> visible_parts(const OverlayState& s) {
  std::vector<Region> parts;
  for (const auto& hit : s.hits) parts.push_back(region_of(hit));
  const auto& target = s.card ? s.card->target : std::nullopt;
  if (target && finite(*target) && !(target->width == 0 && target->height == 0) &&
      s.card->phase != answers::RunPhase::problem) {
    constexpr double inner = 6, outer = kRingBand;
    const double band = outer - inner;
    const Rect& t = *target;
    parts.push_back({t.x - outer, t.y - outer, t.width + 2 * outer, band});
    parts.push_back({t.x - outer, t.y + t.height + inner, t.width + 2 * outer, band});
    parts.push_back({t.x - outer, t.y - inner, band, t.height + 2 * inner});
    parts.push_back({t.x + t.width + inner, t.y - inner, band, t.height + 2 * inner});
  }
  return parts;
}

// Asks for the visible region and the parts that take presses again when
// they changed: the hit areas take presses as soon as the page reports
// them, not once the pointer loop sees the pointer there, and the rest of
// the window lets them through. Call without the run lock.
void refresh_visible_region(AppHandle app) {
  if (app.shell == nullptr) return;
  const auto generation = run_generation().current();
  std::optional<std::vector<Region>> drawn, input;
  {
    std::lock_guard lock(run_lock());
    auto& s = state();
    auto parts = visible_parts(s);
    if (s.region != parts) drawn = s.region = std::move(parts);
    std::vector<Region> hits;
    for (const auto& hit : s.hits) hits.push_back(region_of(hit));
    if (s.input != hits) input = s.input = std::move(hits);
  }
  if (!drawn && !input) return;
  on_main(app, generation, [drawn = std::move(drawn), input = std::move(input)](platform::shell::Shell& shell) mutable {
    // The overlay's own task was posted first, so the window is there
    // unless it could not be built.
    if (!shell.has_window(kRunCardWindow)) return;
    if (input) (void)shell.set_input_region(kRunCardWindow, std::move(input));
    if (drawn && !shell.composited()) (void)shell.set_visible_region(kRunCardWindow, std::move(drawn));
  });
}

answers::RunCard first_card(std::string guide, std::optional<CardArea> area) {
  answers::RunCard card;
  card.phase = answers::RunPhase::loading;
  card.guide = std::move(guide);
  card.steps = 0;
  card.area = area;
  return card;
}

// Drops a picture and whatever else the lock's holder hands out after
// unlocking, so nothing is freed under the lock.
struct Dropped {
  std::optional<platform::threads::Sender<CardPress>> presses;
  std::optional<ScreenshotSlot> shot;
  std::optional<IconSlot> icon;
};

// Empties the overlay state; what it held is handed out to be freed after
// the lock.
Dropped clear_overlay_state() {
  Dropped dropped;
  std::lock_guard lock(run_lock());
  auto& s = state();
  dropped.presses = std::exchange(s.presses, std::nullopt);
  dropped.shot = std::exchange(s.shot, std::nullopt);
  dropped.icon = std::exchange(s.icon, std::nullopt);
  s = OverlayState{};
  return dropped;
}

void guided_run_thread(AppHandle app, std::uint64_t generation, platform::threads::Receiver<CardPress> presses,
                       std::unique_ptr<RunSource> source) {
  // Whatever happens below: the apps asked for their accessibility are let
  // go, and a new run may start.
  struct Clear {
    ~Clear() {
      system::forget_assisted_apps();
      session::session_service().run_ended();
    }
  } clear;
  try {
    auto opened = std::move(*source).open(RunContext{app, generation});
    source.reset();
    if (!opened) {
      emit_run_card(app, generation, opened.error(), std::nullopt);
      return;
    }
    auto follower = std::move(*opened);
    auto [clicks_tx, clicks_rx] = platform::threads::bounded_channel<records::Point>(capture::hooks::kRunClickCapacity);
    std::optional<capture::hooks::ClickHook> hook;
    if (auto made = capture::hooks::spawn_click_hook_for_run(app, std::move(clicks_tx))) hook.emplace(std::move(*made));
    auto [typing_tx, typing_rx] = platform::threads::bounded_channel<bool>(kRunTypingCapacity);
    auto watch = steps::start_typing_watch(std::move(typing_tx));
    follower->take_inputs(RunInputs{std::move(clicks_rx), std::move(typing_rx), watch ? &*watch : nullptr});

    std::deque<CardPress> queued;
    while (current(generation)) {
      while (!queued.empty()) {
        follower->apply(queued.front());
        queued.pop_front();
      }
      follower->pass();
      if (follower->finished()) break;
      bool timed_out = false;
      auto press = presses.recv_for(kRunPass, &timed_out);
      if (press) {
        queued.push_back(*press);
      } else if (!timed_out) {
        break;
      }
    }
    watch.reset();
    hook.reset();
    emit_run_card(app, generation, std::nullopt, follower->finished() ? follower->done() : std::nullopt);
  } catch (...) {
    platform::threads::report_crash("guided-run", platform::threads::describe_current_exception());
  }
}

void build_run_overlay_window(platform::shell::Shell& shell, const Rect& display) {
  if (!shell.has_window(kRunCardWindow)) {
    system::PanelSpec panel{kRunCardWindow, "run-card.html", "Quellmark", display.width, display.height, 2, true};
    if (!system::build_panel_window(shell, panel)) return;
    ignore_cursor(shell);
    // Drawn nowhere until the run says where, when nothing blends its
    // clear parts.
    if (!shell.composited()) (void)shell.set_visible_region(kRunCardWindow, std::vector<Region>{});
    if (auto native = shell.native_window(kRunCardWindow); native && *native != 0) {
      (void)platform::desktop::get().set_display_affinity(*native, true);
    }
    (void)shell.raise_without_focus(kRunCardWindow);
  }
  overlay_built.store(true);
}

void place_run_overlay(platform::shell::Shell& shell, const Rect& display) {
  auto& desktop = platform::desktop::get();
  capture::displays::PerMonitorAwareness aware(desktop);
  for (const auto& m : capture::displays::monitor_samples(desktop)) {
    if (std::abs(m.left - display.x) < 1 && std::abs(m.top - display.y) < 1) {
      (void)shell.place_physical(kRunCardWindow, m.left, m.top, static_cast<std::uint32_t>(std::max(0, m.width)),
                                 static_cast<std::uint32_t>(std::max(0, m.height)));
      return;
    }
  }
  windows::place_window_logical(AppHandle{&shell}, kRunCardWindow, display.x, display.y, display.width,
                                display.height);
}

}  // namespace

// ---------------------------------------------------------------- state

platform::threads::Generation& run_generation() {
  static auto* g = new platform::threads::Generation;
  return *g;
}

std::unique_ptr<RunSource> take_pending_run() { return pending_run_slot().take(); }

std::optional<Rect> overlay_display() {
  std::lock_guard lock(run_lock());
  return state().display;
}

std::vector<RunDisplay> list_displays() {
  std::vector<RunDisplay> primary, others;
  for (const auto& d : platform::desktop::get().displays()) {
    if (!(d.scale > 0) || !std::isfinite(d.scale)) continue;
    const auto& b = d.bounds;
    const auto& w = d.work_area;
    auto inside = [&](double x, double y) { return x >= b.x && y >= b.y && x < b.x + b.width && y < b.y + b.height; };
    if (!inside(w.x, w.y) && !inside(w.x + w.width / 2.0, w.y + w.height / 2.0)) continue;
    const double s = d.scale;
    RunDisplay run{{double(b.x), double(b.y), b.width / s, b.height / s},
                   {b.x + (w.x - b.x) / s, b.y + (w.y - b.y) / s, w.width / s, w.height / s}};
    (d.primary ? primary : others).push_back(run);
  }
  primary.insert(primary.end(), others.begin(), others.end());
  return primary;
}

CardArea card_area_of(const RunDisplay& display) {
  const auto& b = display.bounds;
  const auto& w = display.work_area;
  CardArea area;
  area.width = b.width;
  area.height = b.height;
  area.top = std::max(0.0, w.y - b.y);
  area.bottom = std::max(0.0, (b.y + b.height) - (w.y + w.height));
  area.left = std::max(0.0, w.x - b.x);
  area.right = std::max(0.0, (b.x + b.width) - (w.x + w.width));
  return area;
}

bool is_on_run_overlay(double x, double y) {
  std::lock_guard lock(run_lock());
  const auto& s = state();
  if (!s.display) return false;
  const double px = x - s.display->x, py = y - s.display->y;
  return std::any_of(s.hits.begin(), s.hits.end(), [&](const Rect& a) {
    return a.x <= px && px <= a.x + a.width && a.y <= py && py <= a.y + a.height;
  });
}

std::optional<answers::RunCard> current_run_card() {
  std::lock_guard lock(run_lock());
  return state().card;
}

void publish_run_card(AppHandle app, std::uint64_t generation, answers::RunCard card) {
  if (!current(generation)) return;
  {
    std::lock_guard lock(run_lock());
    if (state().card == card) return;
    state().card = std::move(card);
  }
  emit_card_changed(app);
  refresh_visible_region(app);
}

// ---------------------------------------------------------------- start and end

RunStart drive_guided_run(AppHandle app) {
  auto begun = session::session_service().begin_run();
  if (!begun) return begun.error();
  std::unique_ptr<RunSource> source = std::move(*begun);

  auto [presses_tx, presses_rx] = platform::threads::bounded_channel<CardPress>(kRunPressCapacity);
  const auto generation = run_generation().bump();

  const auto displays = list_displays();
  std::optional<RunDisplay> chosen;
  if (auto cursor = capture::displays::cursor_position_in_points(platform::desktop::get())) {
    for (const auto& d : displays) {
      const auto& b = d.bounds;
      if (b.x <= cursor->x && cursor->x < b.x + b.width && b.y <= cursor->y && cursor->y < b.y + b.height) {
        chosen = d;
        break;
      }
    }
  }
  if (!chosen && !displays.empty()) chosen = displays.front();

  Dropped dropped;
  {
    std::lock_guard lock(run_lock());
    auto& s = state();
    dropped.presses = std::exchange(s.presses, std::move(presses_tx));
    s.card = first_card(source->guide_title(), chosen ? std::optional(card_area_of(*chosen)) : std::nullopt);
    dropped.shot = std::exchange(s.shot, std::nullopt);
    s.hits.clear();
    s.dock.reset();
    s.lightbox = false;
    s.last_escape.reset();
  }
  dropped = {};

  on_main(app, generation, [](platform::shell::Shell& shell) {
    const AppHandle a{&shell};
    windows::hide_home_window(a);
    windows::dismiss_pane_card(a);
    for (const auto& label : startup::app_hooks_record().window_labels) windows::hide_app_window_by_label(a, label);
  });
  if (chosen) open_run_overlay(app, generation, chosen->bounds);
  claim_escape(app, true);
  emit_card_changed(app);
  refresh_visible_region(app);

  // Without its pointer loop the run goes on: the hit areas still take
  // presses, the page is only not told of the pointer.
  (void)platform::threads::spawn_detached("guided-run-pointer", [app, generation] { run_card_loop(app, generation); });
  auto started = platform::threads::spawn_detached(
      "guided-run", [app, generation, rx = std::move(presses_rx), source = std::move(source)]() mutable {
        guided_run_thread(app, generation, std::move(rx), std::move(source));
      });
  if (!started) {
    session::session_service().run_ended();
    emit_run_card(app, generation, RunProblem::unreachable, std::nullopt);
  }
  return RunStart::started;
}

void end_guided_run(AppHandle app) {
  run_generation().bump();
  Dropped dropped = clear_overlay_state();
  on_main_always(app, [](platform::shell::Shell& shell) {
    if (!shell.has_window(kRunCardWindow)) return;
    ignore_cursor(shell);
    (void)shell.hide(kRunCardWindow);
  });
  claim_escape(app, false);
}

void emit_run_card(AppHandle app, std::uint64_t generation, std::optional<RunProblem> problem,
                   std::optional<RunDone> done) {
  if (!current(generation)) return;
  std::string guide;
  std::optional<CardArea> area;
  {
    std::lock_guard lock(run_lock());
    if (const auto& card = state().card) {
      guide = card->guide;
      area = card->area;
    }
  }
  if (!problem && !done) {
    end_guided_run(app);
    return;
  }
  answers::RunCard last;
  last.area = area;
  if (problem) {
    last.phase = answers::RunPhase::problem;
    last.problem = problem;
    last.guide = std::move(guide);
  } else {
    last.phase = answers::RunPhase::done;
    last.guide = done->guide;
    last.steps = done->steps;
  }
  Dropped dropped;
  {
    std::lock_guard lock(run_lock());
    auto& s = state();
    dropped.presses = std::exchange(s.presses, std::nullopt);
    s.card = std::move(last);
    dropped.shot = std::exchange(s.shot, std::nullopt);
  }
  dropped = {};
  claim_escape(app, false);
  emit_card_changed(app);
  refresh_visible_region(app);
}

void open_run_overlay(AppHandle app, std::uint64_t generation, const Rect& display) {
  {
    std::lock_guard lock(run_lock());
    state().display = display;
  }
  on_main(app, generation, [display](platform::shell::Shell& shell) {
    build_run_overlay_window(shell, display);
    if (!shell.has_window(kRunCardWindow)) return;
    place_run_overlay(shell, display);
    auto visible = shell.is_visible(kRunCardWindow);
    if (!visible || !*visible) (void)shell.show(kRunCardWindow);
  });
}

void post_keep_run_overlay_on_top(AppHandle app, std::uint64_t generation) {
  if (app.shell == nullptr) return;
  auto* shell = app.shell;
  (void)shell->post([shell, generation] { keep_run_overlay_on_top(AppHandle{shell}, generation); });
}

void keep_run_overlay_on_top(AppHandle app, std::uint64_t generation) {
  if (app.shell == nullptr || !current(generation) || !app.shell->has_window(kRunCardWindow)) return;
  (void)app.shell->raise_without_focus(kRunCardWindow);
}

// ---------------------------------------------------------------- the page's calls

void press_run_card(AppHandle app, CardPress press) {
  if (press == CardPress::escape) return;
  std::optional<platform::threads::Sender<CardPress>> sender;
  {
    std::lock_guard lock(run_lock());
    sender = state().presses;
  }
  if (sender) {
    (void)sender->try_send(press == CardPress::close ? CardPress::stop : press);
    return;
  }
  if (press == CardPress::stop || press == CardPress::close) end_guided_run(app);
}

void set_run_hit_areas(AppHandle app, std::vector<Rect> areas, std::optional<Rect> dock, bool screenshot) {
  std::vector<Rect> kept;
  for (const auto& area : areas) {
    if (kept.size() == kRunHitAreas) break;
    if (valid_area(area)) kept.push_back(area);
  }
  if (dock && !valid_area(*dock)) dock.reset();
  {
    std::lock_guard lock(run_lock());
    auto& s = state();
    s.hits = std::move(kept);
    s.dock = dock;
    s.lightbox = screenshot;
  }
  refresh_visible_region(app);
}

void close_run_screenshot(AppHandle app) {
  const Instant now = platform::clock().steady_now();
  bool close_shot = false;
  CardPress press = CardPress::escape;
  std::optional<platform::threads::Sender<CardPress>> sender;
  {
    std::lock_guard lock(run_lock());
    auto& s = state();
    if (s.lightbox) {
      s.lightbox = false;
      close_shot = true;
    } else {
      if (s.last_escape && now - *s.last_escape <= kEscapePair) {
        press = CardPress::stop;
        s.last_escape.reset();
      } else {
        s.last_escape = now;
      }
      sender = s.presses;
    }
  }
  if (close_shot) {
    on_main_always(app, [](platform::shell::Shell& shell) {
      if (shell.has_window(kRunCardWindow)) (void)shell.evaluate_script(kRunCardWindow, "window.__qmRunCloseShot?.()");
    });
    return;
  }
  if (sender) (void)sender->try_send(press);
}

// ---------------------------------------------------------------- pointer loop

std::int64_t pointer_coordinate(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  constexpr double top = 9223372036854775807.0;  // 2^63, one past the largest
  if (rounded >= top) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -top) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

std::string run_pointer_script(std::optional<std::pair<std::int64_t, std::int64_t>> at) {
  if (!at) return "window.__qmRunPointer?.(null, null)";
  return "window.__qmRunPointer?.(" + std::to_string(at->first) + ", " + std::to_string(at->second) + ")";
}

// The window takes presses on its hit areas from the moment they are
// reported (`refresh_visible_region`); this loop only tells the page where
// the pointer is over them, for the hover it draws.
void run_card_loop(AppHandle app, std::uint64_t generation) {
  // The point last sent, meaningful while `sent_any`: a flag beside a pair
  // rather than an optional pair, which GCC 12 takes for unset when the loop
  // is compiled with its neighbours.
  bool sent_any = false;
  std::pair<std::int64_t, std::int64_t> sent{0, 0};
  auto evaluate = [&](std::string script) {
    on_main(app, generation, [script = std::move(script)](platform::shell::Shell& shell) {
      if (shell.has_window(kRunCardWindow)) (void)shell.evaluate_script(kRunCardWindow, script);
    });
  };
  while (current(generation)) {
    std::this_thread::sleep_for(kPointerPass);
    if (!current(generation)) return;
    auto& desktop = platform::desktop::get();
    const auto at = capture::displays::cursor_position_in_points(desktop);
    const bool inside = at && is_on_run_overlay(at->x, at->y);
    if (!overlay_built.load()) continue;
    const auto display = inside ? overlay_display() : std::nullopt;
    if (inside && display) {
      const std::pair point{pointer_coordinate(at->x - display->x), pointer_coordinate(at->y - display->y)};
      if (!sent_any || sent != point) {
        evaluate(run_pointer_script(point));
        sent = point;
        sent_any = true;
      }
    } else if (sent_any) {
      evaluate(run_pointer_script(std::nullopt));
      sent_any = false;
    }
  }
}

// ---------------------------------------------------------------- qmrun

std::string new_picture_name() { return storage::new_random_id(); }

std::string run_picture_address(std::string_view name) { return "http://qmrun.localhost/" + std::string(name); }

bool reserve_run_screenshot(std::uint64_t generation, std::uint64_t step) {
  std::optional<ScreenshotSlot> dropped;
  std::lock_guard lock(run_lock());
  auto& shot = state().shot;
  if (shot && shot->generation == generation && shot->step == step) return false;
  dropped = std::exchange(shot, ScreenshotSlot{"", "", "", generation, step});
  return true;
}

void run_screenshot_thread(std::uint64_t generation, std::uint64_t step, const ScreenshotFetch& fetch) {
  auto picture = fetch();
  if (!picture) return;
  std::string name = new_picture_name();
  std::string dropped;
  std::lock_guard lock(run_lock());
  auto& shot = state().shot;
  if (!shot || shot->generation != generation || shot->step != step) return;
  dropped = std::exchange(shot->bytes, std::move(picture->bytes));
  shot->content_type = std::string(system::media_type(picture->kind));
  shot->name = std::move(name);
}

void start_run_screenshot(std::uint64_t generation, std::uint64_t step, ScreenshotFetch fetch) {
  if (!fetch) return;
  (void)platform::threads::spawn_detached("guided-run-shot", [generation, step, fetch = std::move(fetch)] {
    try {
      run_screenshot_thread(generation, step, fetch);
    } catch (...) {
      platform::threads::report_crash("guided-run-shot", platform::threads::describe_current_exception());
    }
  });
}

std::optional<std::string> run_screenshot_address(std::uint64_t generation, std::uint64_t step) {
  std::lock_guard lock(run_lock());
  const auto& shot = state().shot;
  if (!shot || shot->generation != generation || shot->step != step || shot->name.empty()) return std::nullopt;
  return run_picture_address(shot->name);
}

std::string run_icon_address(std::uint64_t generation, std::string_view key,
                             std::shared_ptr<const system::GuidePicture> picture) {
  std::optional<IconSlot> dropped;
  std::lock_guard lock(run_lock());
  auto& icon = state().icon;
  if (icon && icon->generation == generation && icon->key == key) return run_picture_address(icon->name);
  dropped = std::exchange(icon, IconSlot{new_picture_name(), std::string(key), std::move(picture), generation});
  return run_picture_address(icon->name);
}

platform::shell::SchemeResponse serve_run_picture(const platform::shell::SchemeRequest& request) {
  std::string_view path = request.path;
  if (auto q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::optional<std::pair<std::string, std::string>> found;  // bytes, media type
  {
    std::lock_guard lock(run_lock());
    const auto& s = state();
    if (s.shot && !s.shot->name.empty() && s.shot->name == path) {
      found.emplace(s.shot->bytes, s.shot->content_type);
    } else if (s.icon && s.icon->picture && s.icon->name == path) {
      found.emplace(s.icon->picture->bytes, std::string(system::media_type(s.icon->picture->kind)));
    }
  }
  platform::shell::SchemeResponse response;
  if (!found) {
    response.status = 404;
    response.mime_type = "";
    return response;
  }
  response.status = 200;
  response.mime_type = found->second;
  response.headers = {{"Content-Type", found->second}, {"Cache-Control", "no-store"}};
  response.body.assign(found->first.begin(), found->first.end());
  return response;
}

platform::shell::SchemeHandler run_picture_scheme_handler() {
  return [](platform::shell::SchemeRequest request, platform::shell::SchemeResponder responder) {
    responder.respond(serve_run_picture(request));
  };
}

// ---------------------------------------------------------------- the owner

RunStart RunService::start_run(AppHandle app) { return drive_guided_run(app); }
RunCardAnswer RunService::run_card() { return answers::build_run_card(current_run_card()); }
void RunService::run_press(AppHandle app, CardPress press) { press_run_card(app, press); }
void RunService::run_hit_areas(AppHandle app, std::vector<records::Rect> areas, std::optional<records::Rect> dock,
                               bool screenshot) {
  set_run_hit_areas(app, std::move(areas), dock, screenshot);
}
void RunService::close_run_screenshot(AppHandle app) { runs::close_run_screenshot(app); }

RunService& run_service() {
  static auto* service = new RunService;
  return *service;
}

void reset_run_frame_for_tests() {
  run_generation().bump();
  overlay_built.store(false);
  (void)clear_overlay_state();
}

}  // namespace recorder::runs
