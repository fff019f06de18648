#include "recorder/steps/capture/hooks/click_hook.hpp"
#include "recorder/steps/capture/hooks/typing.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <future>
#include <limits>
#include <mutex>

#include "platform/clock.hpp"
#include "platform/desktop/input.hpp"
#include "recorder/capture/targets/chosen.hpp"
#include "recorder/capture/windows/identity.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/settings/store.hpp"
#include "recorder/steps/intake.hpp"

namespace recorder::capture::hooks {

namespace desk = platform::desktop;
using platform::threads::Offer;
using platform::threads::Receiver;
using platform::threads::Sender;

// ------------------------------------------------------------ joinable threads

struct Joinable::State {
  std::promise<void> done;
  std::shared_future<void> ended = done.get_future().share();
};

bool Joinable::finished() const {
  return !state_ || state_->ended.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void Joinable::join() {
  if (!state_) return;
  state_->ended.wait();
  state_.reset();
}

platform::Result<Joinable> spawn_joinable(std::string_view name, platform::UniqueFunction<void()> body) {
  auto state = std::make_shared<Joinable::State>();
  auto started = platform::threads::spawn_detached(name, [state, body = std::move(body)]() mutable {
    try {
      body();
    } catch (...) {
      // A thread that ended by failing is joined all the same.
      platform::threads::report_crash("hook thread", platform::threads::describe_current_exception());
    }
    // What the body held goes before anyone who joins goes on.
    body = {};
    state->done.set_value();
  });
  if (!started) return started.error();
  return Joinable(std::move(state));
}

// ------------------------------------------------------------------ words

std::string hook_failure_word(HookFailure failure) {
  const char* key = "capture.clicksNotStarted";
  switch (failure) {
    case HookFailure::mouseRefused: key = "capture.clicksRefusedWindows"; break;
    case HookFailure::notSetUp: key = "capture.clicksNotSetUp"; break;
    case HookFailure::notStarted: key = "capture.clicksNotStarted"; break;
    case HookFailure::unsupported: key = "capture.clicksUnsupported"; break;
  }
  return words::look_up_word(key, words::process_language());
}

std::atomic<std::uint64_t>& hook_drop_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

// ------------------------------------------------------------ small readers

Held held_modifiers(const Desktop& desktop) {
  Held held;
  held.control = desktop.key_held(17);
  held.option = desktop.key_held(18);
  held.shift = desktop.key_held(16);
  held.command = desktop.key_held(91) || desktop.key_held(92);
  return held;
}

std::optional<std::string> key_name_of_virtual_key(std::uint16_t key) {
  if (key >= 65 && key <= 90) return std::string(1, static_cast<char>(key));
  if (key >= 48 && key <= 57) return std::string(1, static_cast<char>(key));
  if (key >= 112 && key <= 135) return "F" + std::to_string(key - 111);
  switch (key) {
    case 8: return "Backspace";
    case 9: return "Tab";
    case 13: return "Enter";
    case 27: return "Esc";
    case 32: return "Space";
    case 33: return "Page Up";
    case 34: return "Page Down";
    case 35: return "End";
    case 36: return "Home";
    case 37: return "Left";
    case 38: return "Up";
    case 39: return "Right";
    case 40: return "Down";
    case 45: return "Insert";
    case 46: return "Delete";
    case 186: return ";";
    case 187: return "=";
    case 188: return ",";
    case 189: return "-";
    case 190: return ".";
    case 191: return "/";
    case 192: return "`";
    case 219: return "[";
    case 220: return "\\";
    case 221: return "]";
    case 222: return "'";
    default: return std::nullopt;
  }
}

namespace {

const displays::MonitorSample* display_of(std::span<const displays::MonitorSample> monitors, Point p) {
  for (const auto& m : monitors) {
    if (p.x >= m.left && p.x < m.left + m.width && p.y >= m.top && p.y < m.top + m.height) return &m;
  }
  return nullptr;
}

records::Point to_points(const displays::MonitorSample& m, Point p) {
  return {(p.x - m.left) / m.scale + m.left, (p.y - m.top) / m.scale + m.top};
}

constexpr std::uint8_t kEscapeKey = 27;

bool is_modifier(std::uint8_t vk) { return (vk >= 16 && vk <= 18) || vk == 91 || vk == 92 || (vk >= 160 && vk <= 165); }

}  // namespace

std::optional<records::Point> logical_point(std::span<const displays::MonitorSample> monitors, Point physical) {
  const auto* m = display_of(monitors, physical);
  if (!m) return std::nullopt;
  return to_points(*m, physical);
}

// ----------------------------------------------------------- interpretation

ClickInterpreter::ClickInterpreter(Desktop& desktop, IsShortcut is_shortcut)
    : desktop_(desktop), is_shortcut_(std::move(is_shortcut)) {}

std::optional<ClickNote> ClickInterpreter::interpret(const HookEvent& event) {
  // Rebuilt for every event: a display plugged in or rescaled counts at once.
  const auto monitors = displays::monitor_samples(desktop_);
  switch (event.kind) {
    case HookEventKind::ButtonDown: {
      const auto* m = display_of(monitors, event.point);
      if (!m) {
        hook_drop_counter().fetch_add(1, std::memory_order_relaxed);
        return std::nullopt;
      }
      // Read every time: the user's settings apply at once.
      const auto settings = desktop_.double_click_settings();
      std::uint32_t count = 1;
      if (previous_ && previous_->right == event.right) {
        const std::uint32_t elapsed = event.time - previous_->time;
        const auto dx = std::llabs(static_cast<long long>(event.point.x) - previous_->point.x);
        const auto dy = std::llabs(static_cast<long long>(event.point.y) - previous_->point.y);
        if (elapsed <= settings.ms && dx <= settings.width / 2 && dy <= settings.height / 2) {
          count = previous_->count + 1;
        }
      }
      std::optional<std::uint32_t> app;
      if (auto window = desktop_.window_from_point(event.point)) {
        const auto root = desktop_.window_root(*window).value_or(*window);
        app = windows::app_process_of_window(desktop_, root);
      }
      previous_ = Previous{event.right, count, event.point, event.time};
      return note::Click{app, to_points(*m, event.point), event.held, count, event.right, event.time};
    }
    case HookEventKind::LeftUp: {
      const auto* m = display_of(monitors, event.point);
      if (!m) return std::nullopt;
      return note::Release{to_points(*m, event.point)};
    }
    case HookEventKind::Chord: {
      if (!event.held.control && !event.held.command) return std::nullopt;
      auto name = key_name_of_virtual_key(event.key);
      if (!name) return std::nullopt;
      if (is_shortcut_ && is_shortcut_(event.held, *name)) return std::nullopt;
      auto cursor = desktop_.cursor_position();
      if (!cursor) return std::nullopt;
      const auto* m = display_of(monitors, *cursor);
      if (!m) return std::nullopt;
      std::optional<std::uint32_t> app;
      if (auto front = desktop_.foreground_window()) app = windows::app_process_of_window(desktop_, *front);
      return note::Chord{app, std::move(*name), event.held, to_points(*m, *cursor)};
    }
    case HookEventKind::Key:
      return note::Key{};
    case HookEventKind::Escape:
      return std::nullopt;
    case HookEventKind::RawClick: {
      auto window = desktop_.window_from_point(event.point);
      if (!window) return std::nullopt;
      auto process = desktop_.window_process(*window);
      if (!process || !windows::process_is_elevated_above_us(desktop_, *process)) return std::nullopt;
      return note::Refused{};
    }
  }
  return std::nullopt;
}

namespace {

template <class Call>
void with_session(Call&& call) {
  (void)startup::call_owner(startup::program().owners.session, std::forward<Call>(call));
}

struct NoteHandler {
  AppHandle app;
  steps::CaptureIntake& intake;
  void operator()(const note::Click& c) const {
    intake.queue_click(app, steps::ClickIntake{c.app, c.point, c.held, c.count, c.right, c.pressed_at});
  }
  void operator()(const note::Release& r) const { intake.note_button_release(app, r.point); }
  void operator()(const note::Chord& c) const {
    intake.queue_key_chord(app, steps::ChordIntake{c.app, c.key, c.held, c.point});
  }
  void operator()(const note::Key&) const {
    const auto now = platform::wall_ms_since_epoch();
    std::lock_guard lock(steps::typing_lock());
    auto& state = steps::typing_state();
    state.key_pressed = true;
    state.key_pressed_at = now;
  }
  void operator()(const note::Refused&) const {
    with_session([&](session::Service& s) {
      if (s.capture_running()) s.count_dropped_click(app, manifest::DropReason::asAdministrator, 1);
    });
  }
};

}  // namespace

void handle_recording_click(AppHandle app, const ClickNote& note) {
  auto intake = steps::capture_intake();
  std::visit(NoteHandler{app, *intake}, note);
}

namespace {

bool is_recording_shortcut(const Held& held, std::string_view key) {
  bool is = false;
  with_session([&](session::Service& s) { is = s.is_registered_chord(held, key); });
  return is;
}

void interpret_recording_clicks(Receiver<HookEvent> events, AppHandle app) {
  auto& desktop = desk::get();
  displays::PerMonitorAwareness aware(desktop);
  ClickInterpreter interpreter(desktop, is_recording_shortcut);
  while (auto event = events.recv()) {
    if (event->kind == HookEventKind::Escape) escape_heard_by_hook(app);
    if (auto note = interpreter.interpret(*event)) handle_recording_click(app, *note);
    // After every event: what the hook could not queue, and presses on no
    // display, reach the session as clicks it fell behind on.
    const auto behind = hook_drop_counter().exchange(0);
    if (behind > 0) {
      with_session([&](session::Service& s) { s.count_dropped_click(app, manifest::DropReason::behind, behind); });
    }
  }
}

// The run hears Escape through its own keyboard hook while the shell does
// not hold the key; every other key goes by unread.
void interpret_run_clicks(Receiver<HookEvent> events, AppHandle app, Sender<records::Point> run) {
  auto& desktop = desk::get();
  displays::PerMonitorAwareness aware(desktop);
  ClickInterpreter interpreter(desktop, {});
  while (auto event = events.recv()) {
    if (event->kind == HookEventKind::Escape) {
      escape_heard_by_hook(app);
      continue;
    }
    if (event->kind == HookEventKind::Key || event->kind == HookEventKind::Chord) continue;
    auto note = interpreter.interpret(*event);
    if (!note) continue;
    if (const auto* click = std::get_if<note::Click>(&*note)) (void)run.try_send(click->point);
  }
}

}  // namespace

// ---------------------------------------------------------------- hook thread

struct HookQuit {
  std::mutex mutex;
  desk::InputHook* hook = nullptr;
  bool asked = false;
  void quit() {
    std::lock_guard lock(mutex);
    asked = true;
    if (hook) hook->quit();
  }
};

namespace {

constexpr std::chrono::seconds kWatchdogQuiet{1};

// What the hook handlers reach without a lock: they run on the hook thread
// only.
struct HookThreadState {
  std::optional<Sender<HookEvent>> events;
  std::uint32_t watch_count = 0;
  std::optional<std::chrono::steady_clock::time_point> first_counted;
  std::array<bool, 256> pressed{};
  bool lost = false;
  desk::InputHook* hook = nullptr;
  // The recording the hook serves; none for a run's.
  std::optional<AppHandle> recording;
  // The displays as read after the last press, so that the next press's
  // lookup is asked without reading them first. A display changed since
  // gives a point its click does not match, and the click asks again.
  std::optional<std::vector<displays::MonitorSample>> samples;
};
thread_local HookThreadState hook_state;

bool offer(const HookEvent& event) {
  if (!hook_state.events) return false;
  return hook_state.events->try_send(event) == Offer::sent;
}

class HookHandlers final : public desk::InputSink {
 public:
  explicit HookHandlers(Desktop& desktop) : desktop_(desktop) {}

  void on_mouse(const desk::MouseEvent& event) override {
    // The hook sees input: the watch's count starts again.
    hook_state.watch_count = 0;
    hook_state.first_counted.reset();
    switch (event.kind) {
      case desk::MouseKind::left_down:
      case desk::MouseKind::right_down: {
        HookEvent e;
        e.kind = HookEventKind::ButtonDown;
        e.right = event.kind == desk::MouseKind::right_down;
        e.point = event.point;
        e.time = event.time_ms;
        // The element under the press is asked for from here, first of
        // all: before the click is interpreted (by then the app may have
        // changed it) and before the press is handed on, so that its
        // click finds it.
        if (hook_state.recording) {
          if (!hook_state.samples) hook_state.samples = displays::monitor_samples(desktop_);
          if (auto point = logical_point(*hook_state.samples, event.point)) {
            steps::capture_intake()->press_heard(*hook_state.recording, *point, event.time_ms);
          }
        }
        e.held = held_modifiers(desktop_);
        if (!offer(e)) hook_drop_counter().fetch_add(1, std::memory_order_relaxed);
        if (hook_state.recording) hook_state.samples = displays::monitor_samples(desktop_);
        break;
      }
      case desk::MouseKind::left_up: {
        HookEvent e;
        e.kind = HookEventKind::LeftUp;
        e.point = event.point;
        (void)offer(e);
        break;
      }
      case desk::MouseKind::other:
        if (hook_state.recording) steps::capture_intake()->pointer_moved(*hook_state.recording);
        break;
      default:
        break;
    }
  }

  void on_key(const desk::KeyEvent& event) override {
    auto& pressed = hook_state.pressed[event.vk];
    if (!event.down) {
      pressed = false;
      return;
    }
    const bool was_down = pressed;
    pressed = true;
    if (is_modifier(event.vk)) return;
    HookEvent e;
    e.key = event.vk;
    e.held = held_modifiers(desktop_);
    // Heard, not grabbed: every other program still gets its Escape.
    if (event.vk == kEscapeKey && !was_down && e.held == Held{} && single_key_shortcut_wants_hook()) {
      HookEvent escape = e;
      escape.kind = HookEventKind::Escape;
      (void)offer(escape);
    }
    const bool chord = e.held.control || e.held.command;
    // A chord held down is one step; a plain key counts every repeat.
    if (chord && was_down) return;
    e.kind = chord ? HookEventKind::Chord : HookEventKind::Key;
    (void)offer(e);
  }

  void on_raw(const desk::RawEvent& event) override {
    if (hook_state.watch_count < std::numeric_limits<std::uint32_t>::max()) ++hook_state.watch_count;
    if (!hook_state.first_counted) hook_state.first_counted = platform::clock().steady_now();
    if (event.kind == desk::RawKind::left_down || event.kind == desk::RawKind::right_down) {
      if (auto cursor = desktop_.cursor_position()) {
        HookEvent e;
        e.kind = HookEventKind::RawClick;
        e.point = *cursor;
        (void)offer(e);
      }
    }
  }

  void on_tick() override {
    if (hook_state.watch_count < 2 || !hook_state.first_counted) return;
    if (platform::clock().steady_now() - *hook_state.first_counted <= kWatchdogQuiet) return;
    // Input the hook does not hear is expected over a more privileged
    // process's window: that is no lost hook.
    if (auto cursor = desktop_.cursor_position()) {
      if (auto window = desktop_.window_from_point(*cursor)) {
        if (auto process = desktop_.window_process(*window);
            process && windows::process_is_elevated_above_us(desktop_, *process)) {
          hook_state.watch_count = 0;
          hook_state.first_counted.reset();
          return;
        }
      }
    }
    hook_state.lost = true;
    if (hook_state.hook) hook_state.hook->quit();
  }

 private:
  Desktop& desktop_;
};

}  // namespace

std::unique_ptr<desk::InputSink> hook_handlers_on_this_thread(Desktop& desktop, Sender<HookEvent> events) {
  hook_state = HookThreadState{};
  hook_state.events = std::move(events);
  return std::make_unique<HookHandlers>(desktop);
}

namespace {

struct StartReport {
  std::optional<HookFailure> failure;
  std::uint64_t thread_id = 0;
};

void raise_own_priority() {
  // Best effort: Linux refuses a higher priority to a normal user.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -20);
}

HookFailure failure_of(desk::HookError error) {
  switch (error) {
    case desk::HookError::mouse_refused: return HookFailure::mouseRefused;
    case desk::HookError::watch_not_set_up: return HookFailure::notSetUp;
    case desk::HookError::unsupported: return HookFailure::unsupported;
  }
  return HookFailure::notStarted;
}

struct HookThreadArgs {
  Sender<HookEvent> events;
  Sender<StartReport> report;
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<HookQuit> quit;
  bool keyboard = false;
  std::optional<AppHandle> recording;
};

void mouse_hook_thread(HookThreadArgs args) {
  hook_state = HookThreadState{};
  hook_state.events = std::move(args.events);
  hook_state.recording = args.recording;
  raise_own_priority();
  auto& desktop = desk::get();
  auto opened = desktop.open_input_hook(desk::InputHookOptions{args.keyboard});
  if (!opened) {
    hook_state.events.reset();
    (void)args.report.try_send(StartReport{failure_of(opened.error())});
    return;
  }
  std::unique_ptr<desk::InputHook> hook = std::move(*opened);
  hook_state.hook = hook.get();
  bool quit_already = false;
  {
    std::lock_guard lock(args.quit->mutex);
    args.quit->hook = hook.get();
    quit_already = args.quit->asked;
  }
  args.running->store(true);
  (void)args.report.try_send(StartReport{std::nullopt, platform::threads::os_thread_id()});
  args.report = {};
  if (!quit_already) {
    HookHandlers handlers(desktop);
    // A connection to the input that broke is a lost hook as well.
    if (auto ran = hook->run(handlers); !ran) hook_state.lost = true;
  }
  {
    std::lock_guard lock(args.quit->mutex);
    args.quit->hook = nullptr;
  }
  hook_state.hook = nullptr;
  hook.reset();
  args.running->store(false);
  // The pump ends on the closed queue.
  hook_state.events.reset();
  const bool lost = hook_state.lost;
  if (lost && args.recording) {
    const AppHandle app = *args.recording;
    with_session([&](session::Service& s) { s.end_recording_for_reason(app, manifest::EndReason::captureLost); });
  }
}

}  // namespace

// ----------------------------------------------------------------- the pair

ClickHook& ClickHook::operator=(ClickHook&& other) noexcept {
  if (this != &other) {
    stop();
    running_ = std::move(other.running_);
    quit_ = std::move(other.quit_);
    hook_thread_ = std::move(other.hook_thread_);
    pump_thread_ = std::move(other.pump_thread_);
    exclusion_ = std::move(other.exclusion_);
  }
  return *this;
}

ClickHook::~ClickHook() { stop(); }

bool ClickHook::running() const { return running_ && running_->load(); }

void ClickHook::stop() {
  if (quit_) quit_->quit();
  hook_thread_.join();
  pump_thread_.join();
  if (exclusion_) {
    exclusion_->release();
    exclusion_.reset();
  }
  quit_.reset();
}

class PairStarter {
 public:
  using Pump = platform::UniqueFunction<void(Receiver<HookEvent>)>;
  static platform::Result<ClickHook, HookFailure> start(bool keyboard, std::optional<AppHandle> recording, Pump pump) {
    ClickHook pair;
    pair.running_ = std::make_shared<std::atomic<bool>>(false);
    pair.quit_ = std::make_shared<HookQuit>();
    auto [events_tx, events_rx] = platform::threads::bounded_channel<HookEvent>(kHookEventCapacity);
    auto [report_tx, report_rx] = platform::threads::bounded_channel<StartReport>(1);
    HookThreadArgs args{std::move(events_tx), std::move(report_tx), pair.running_, pair.quit_, keyboard, recording};
    auto hook = spawn_joinable("quellmark-click-hook", [args = std::move(args)]() mutable {
      mouse_hook_thread(std::move(args));
    });
    if (!hook) return HookFailure::notStarted;
    pair.hook_thread_ = std::move(*hook);
    // Without a limit: the hook thread always reports or ends.
    auto report = report_rx.recv();
    if (!report || report->failure) {
      pair.hook_thread_.join();
      pair.quit_.reset();
      return report ? *report->failure : HookFailure::notStarted;
    }
    auto pumping = spawn_joinable("quellmark-click-pump", [rx = std::move(events_rx), pump = std::move(pump)]() mutable {
      pump(std::move(rx));
    });
    if (!pumping) {
      pair.stop();
      return HookFailure::notStarted;
    }
    pair.pump_thread_ = std::move(*pumping);
    if (recording) pair.exclusion_.emplace(system::exclude_own_windows_from_capture(*recording));
    return pair;
  }
};

platform::Result<ClickHook, HookFailure> spawn_click_hook_for_recording(AppHandle app) {
  const bool keyboard = settings::shortcut_steps_setting();
  // A run's overflow, or a count left after the last recording's last
  // event, is no part of this recording.
  hook_drop_counter().store(0);
  return PairStarter::start(keyboard, app, [app](Receiver<HookEvent> events) {
    interpret_recording_clicks(std::move(events), app);
  });
}

platform::Result<ClickHook, HookFailure> spawn_click_hook_for_run(AppHandle app, Sender<records::Point> run) {
  return PairStarter::start(true, std::nullopt, [app, run = std::move(run)](Receiver<HookEvent> events) mutable {
    interpret_run_clicks(std::move(events), app, std::move(run));
  });
}

namespace {

struct Slot {
  std::mutex mutex;
  std::optional<ClickHook> pair;
};

// The app whose windows are kept beside the displays: the live target's,
// when it is an app or a window.
std::optional<std::uint32_t> kept_windows_process() {
  const auto live = targets::targets().live_target();
  if (const auto* app = std::get_if<targets::LiveTarget::App>(&live.value)) return app->pid;
  if (const auto* window = std::get_if<targets::LiveTarget::Window>(&live.value)) return window->pid;
  return std::nullopt;
}
Slot& slot() {
  static Slot* s = new Slot;
  return *s;
}

}  // namespace

platform::Result<platform::Done, HookFailure> start_click_hook(AppHandle app) {
  auto& s = slot();
  // Held through the whole start: starts and stops come one at a time.
  std::lock_guard lock(s.mutex);
  if (s.pair && s.pair->running()) return platform::Done{};
  s.pair.reset();
  auto made = spawn_click_hook_for_recording(app);
  if (!made) return made.error();
  s.pair.emplace(std::move(*made));
  // Only while a recording's hook runs: a paused or ended recording keeps
  // no picture of the screen. An app or window target's frame is drawn
  // from its windows alone, so then only they are kept.
  if (desk::installed()) {
    const auto process = kept_windows_process();
    desk::get().keep_window_pictures(process);
    desk::get().keep_display_pictures(!process);
  }
  return platform::Done{};
}

void stop_click_hook() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  const bool had = s.pair.has_value();
  s.pair.reset();
  if (had && desk::installed()) {
    desk::get().keep_display_pictures(false);
    desk::get().keep_window_pictures(std::nullopt);
  }
}

bool click_hook_running() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  return s.pair && s.pair->running();
}

void reset_click_hooks_for_tests() {
  stop_click_hook();
  hook_drop_counter().store(0);
}

// ---------------------------------------------------------------- exclusion

void allow_capture_on_focus(AppHandle app, const platform::shell::WindowEvent& event) {
  if (event.kind != platform::shell::WindowEventKind::Focused || event.label == "run-card") return;
  if (system::capture_exclusions_alive() > 0 || app.shell == nullptr) return;
  auto window = app.shell->native_window(event.label);
  if (!window) return;
  (void)system::allow_capture_again_later(app, event.label, *window);
}

}  // namespace recorder::capture::hooks
