#include "recorder/steps/capture_worker.hpp"

#include <sys/random.h>

#include <cmath>
#include <cstdio>

#include "platform/clock.hpp"
#include "recorder/capture/element/boxes.hpp"
#include "recorder/capture/element/lookup.hpp"
#include "recorder/capture/input_marks.hpp"
#include "recorder/steps/capture/hooks/typing.hpp"
#include "recorder/wording/capture/naming/labels.hpp"
#include "recorder/wording/capture/naming/placement.hpp"
#include "recorder/wording/capture/naming/wording.hpp"
#include "recorder/wording/masking/text/personal.hpp"
#include "steps/step_job.hpp"

namespace recorder::steps {

using namespace worker_parts;

namespace {

using namespace std::chrono_literals;
using manifest::DropReason;
using manifest::EndReason;
namespace naming = capture::naming;
namespace element = capture::element;
using platform::threads::Offer;

constexpr auto kCapturePoll = 250ms;
constexpr auto kCaptureWaitLimit = 59s;
constexpr auto kSwitchRecheck = 1000ms;
constexpr double kDragDistance = 12;
// A pointer still this long has come to rest; what was looked up there
// stands for a press on it this long after.
constexpr auto kPointerRest = 120ms;
constexpr auto kRestServes = 2s;

namespace {

// Whether two points of the pointer are the same pixel.
bool same_point(records::Point a, records::Point b) { return std::abs(a.x - b.x) < 1 && std::abs(a.y - b.y) < 1; }

}  // namespace

std::int64_t wall_ms() {
  const auto ms = platform::clock().now_ms();
  return ms < 0 ? 0 : ms;
}

void note_input() { capture::note_input(wall_ms()); }

// The waiting flag is the session's; the step checks read its copy among
// the input marks.
bool set_waiting(std::atomic<bool>& waiting, bool on) {
  capture::input_marks().waiting.store(on, std::memory_order_release);
  return waiting.exchange(on);
}

std::optional<std::uint32_t> typing_process() {
  const auto pid = typing_process_slot().load(std::memory_order_acquire);
  return pid > 0 ? std::optional<std::uint32_t>(pid) : std::nullopt;
}

// A typed password field is blurred wherever its frame shows it.
std::optional<Box> password_box(const std::optional<TypingRecord>& typing) {
  if (!typing) return std::nullopt;
  const auto& info = typing->field.field.info;
  if (!info || !info->password || !info->frame_known) return std::nullopt;
  return Box{info->x, info->y, info->width, info->height};
}

// The first window of the process (when known) whose rectangle holds the
// point.
std::optional<settings::WindowArea> window_under_point(const std::vector<settings::WindowArea>& windows,
                                                       std::optional<std::uint32_t> process, double x, double y) {
  for (const auto& w : windows) {
    if (process && w.process != process) continue;
    if (x >= w.left && x < w.left + w.width && y >= w.top && y < w.top + w.height) return w;
  }
  return std::nullopt;
}

bool inside(const Box& box, double x, double y) {
  return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
}

bool on_own_surface(PipelineSide& side, double x, double y) {
  for (const auto& r : side.own_surfaces()) {
    if (inside(r, x, y)) return true;
  }
  return false;
}

std::optional<Box> captured_area(const PendingStepFrame& frame) {
  if (const auto* grabbed = frame_in_slot(frame)) return grabbed->area;
  if (frame.outcome && *frame.outcome) return (*frame.outcome)->area;
  return std::nullopt;
}

}  // namespace

storage::GuideElement guide_element_of(const element::ElementFacts& facts, tables::UnblurredSet unblurred) {
  auto screened = [&](const std::optional<std::string>& text) -> std::optional<std::string> {
    if (!text || masking::holds_masked_text(unblurred, *text)) return std::nullopt;
    return text;
  };
  storage::GuideElement out;
  if (facts.bounds) out.bounds = records::Bounds{facts.bounds->x, facts.bounds->y, facts.bounds->width, facts.bounds->height};
  out.role = facts.role;
  out.siblings = facts.sibling_fingerprints;
  out.near = facts.near_fingerprint;
  out.name = screened(facts.shown_label);
  out.identifier = screened(facts.identifier);
  out.secure = facts.secure;
  if (facts.placement == element::kPlacementDialog) out.surface = storage::SurfaceKind::dialog;
  if (facts.placement == element::kPlacementMenu) out.surface = storage::SurfaceKind::menu;
  return out;
}


// ------------------------------------------------------------- life

CaptureWorker::CaptureWorker(std::shared_ptr<PipelineSide> side)
    : side_(std::move(side)),
      capture_worker_(
          "",
          [this](platform::threads::Receiver<CaptureMessage> messages) {
            platform::threads::serve(messages, "capture worker", [&](CaptureMessage& message) {
              if (auto* typing = std::get_if<TypingMessage>(&message)) {
                handle_typing(*typing);
              } else if (auto* job = std::get_if<ClickJob>(&message)) {
                handle_click_job(*job);
              } else {
                // The one blocking send: a sync passes both threads in order.
                auto& sync = std::get<SyncMessage>(message);
                if (auto tx = counted_sender(step_worker_)) (void)tx->send(StepMessage{std::move(sync)});
              }
              processed_.fetch_add(1, std::memory_order_acq_rel);
            });
            thread_ended(0);
          },
          kCaptureQueue),
      step_worker_(
          "",
          [this](platform::threads::Receiver<StepMessage> messages) {
            platform::threads::serve(messages, "step worker", [&](StepMessage& message) {
              if (auto* job = std::get_if<std::shared_ptr<StepJob>>(&message)) {
                run_step_job(**job);
              } else {
                (void)std::get<SyncMessage>(message).reply.try_send(true);
              }
              processed_.fetch_add(1, std::memory_order_acq_rel);
            });
            thread_ended(1);
          },
          kStepQueue),
      switch_worker_(
          "switch-watch",
          [this](platform::threads::Receiver<SwitchCheck> checks) {
            platform::threads::serve(checks, "switch-watch", [&](SwitchCheck& check) {
              // Long enough for the app to show what the click switched.
              platform::sleep_for(kSwitchRecheck);
              const auto now = side_->switch_state_at(check.process, check.point.x, check.point.y);
              if (now != SwitchState::undecided && now != check.recorded) {
                side_->report_switch_state(check.app, check.point, check.captured_at, now);
              }
            });
            thread_ended(2);
          },
          kSwitchQueue),
      rest_worker_(
          "pointer-rest",
          [this](platform::threads::Receiver<RestMove> moves) {
            while (auto move = moves.recv()) {
              drop_rest_if_left();
              // At rest once no other move comes for a moment.
              bool quiet = false;
              for (;;) {
                bool timed_out = false;
                auto next = moves.recv_for(std::chrono::duration_cast<std::chrono::milliseconds>(kPointerRest),
                                           &timed_out);
                if (next) {
                  move = next;
                  drop_rest_if_left();
                  continue;
                }
                quiet = timed_out;
                break;
              }
              if (!quiet) break;
              look_at_rest(move->generation);
            }
            thread_ended(4);
          },
          1) {}

CaptureWorker::~CaptureWorker() {
  // The capture thread drains first, so that it starts no step thread anew
  // while the step thread is being closed.
  {
    std::lock_guard lock(start_mutex_);
    closing_ = true;
  }
  capture_worker_.close();
  {
    std::unique_lock lock(alive_mutex_);
    alive_cv_.wait(lock, [&] { return alive_[0] == 0; });
  }
  step_worker_.close();
  {
    std::unique_lock lock(alive_mutex_);
    alive_cv_.wait(lock, [&] { return alive_[1] == 0; });
  }
  switch_worker_.close();
  rest_worker_.close();
  std::unique_lock lock(alive_mutex_);
  alive_cv_.wait(lock, [&] { return alive_[2] == 0 && alive_[3] == 0 && alive_[4] == 0; });
}

void CaptureWorker::thread_began(int which) {
  std::lock_guard lock(alive_mutex_);
  ++alive_[which];
}

void CaptureWorker::thread_ended(int which) {
  std::lock_guard lock(alive_mutex_);
  --alive_[which];
  alive_cv_.notify_all();
}

// A thread is counted before it exists, so that the destructor waits for it.
template <class Msg>
std::optional<platform::threads::Sender<Msg>> CaptureWorker::counted_sender(platform::threads::OnceWorker<Msg>& worker) {
  const int which = std::is_same_v<Msg, CaptureMessage> ? 0
                    : std::is_same_v<Msg, StepMessage>  ? 1
                    : std::is_same_v<Msg, RestMove>     ? 4
                                                        : 2;
  std::lock_guard lock(start_mutex_);
  const bool starts = !worker.started();
  if (starts && closing_) return std::nullopt;
  if (starts) thread_began(which);
  auto tx = worker.sender();
  if (!tx) {
    if (starts) thread_ended(which);
    return std::nullopt;
  }
  return *tx;
}

std::optional<platform::threads::Sender<CaptureWorker::CaptureMessage>> CaptureWorker::capture_sender() {
  (void)counted_sender(step_worker_);
  return counted_sender(capture_worker_);
}

// ------------------------------------------------------------- intake

bool CaptureWorker::admit_while_waiting(AppHandle app) {
  if (!side_->waiting_flag().load(std::memory_order_acquire)) return true;
  if (pending_.fetch_add(1, std::memory_order_acq_rel) < kMostPending) return true;
  pending_.fetch_sub(1, std::memory_order_acq_rel);
  side_->count_dropped(app, DropReason::notAllowed, 1);
  return false;
}

void CaptureWorker::pointer_moved(AppHandle) {
  if (!side_->running()) return;
  // A move already waiting says the same; a full queue is no loss.
  if (auto tx = counted_sender(rest_worker_)) (void)tx->try_send(RestMove{generation()});
}

void CaptureWorker::drop_rest_if_left() {
  std::optional<records::Point> rested;
  {
    std::lock_guard lock(rest_mutex_);
    if (!rest_) return;
    rested = rest_->point;
  }
  const auto now = side_->pointer_position();
  if (now && same_point(*now, *rested)) return;
  std::lock_guard lock(rest_mutex_);
  if (rest_ && rest_->point == *rested) rest_.reset();
}

void CaptureWorker::look_at_rest(std::uint64_t gen) {
  if (!side_->running() || gen != generation()) return;
  auto point = side_->pointer_position();
  if (!point) return;
  std::uint64_t presses = 0;
  {
    std::lock_guard lock(rest_mutex_);
    // Input that left the pointer where it rests (every press comes with
    // such a motion) has nothing new to ask while the answer still serves.
    if (rest_ && rest_->serves(gen, *point)) return;
    presses = presses_;
  }
  auto window = side_->window_at(point->x, point->y);
  if (!window) return;
  auto lookup = side_->ask_element_lookup(point->x, point->y, std::nullopt, gen);
  if (!lookup) return;
  const auto now = side_->pointer_position();
  std::lock_guard lock(rest_mutex_);
  // A press meanwhile may have changed what lies there; a pointer that
  // left since is no longer resting there.
  if (presses != presses_ || !now || !same_point(*now, *point)) return;
  rest_ = RestLookup{*point, window, gen, platform::clock().steady_now(), std::move(*lookup)};
}

bool CaptureWorker::RestLookup::serves(std::uint64_t gen, records::Point at) const {
  return generation == gen && same_point(point, at) && platform::clock().steady_now() - asked_at <= kRestServes;
}

std::optional<records::Point> CaptureWorker::rest_point_for_tests() {
  std::lock_guard lock(rest_mutex_);
  if (!rest_) return std::nullopt;
  return rest_->point;
}

void CaptureWorker::press_heard(AppHandle, records::Point point, std::uint32_t pressed_at) {
  if (!side_->running()) return;
  const auto gen = generation();
  std::optional<RestLookup> rest;
  {
    std::lock_guard lock(rest_mutex_);
    ++presses_;
    rest = std::exchange(rest_, std::nullopt);
  }
  std::optional<std::uint64_t> window;
  std::optional<platform::threads::Receiver<element::ElementLookup>> lookup;
  // Asked before the press, the rest's answer cannot describe what the
  // press did; it serves a press at its point on its window.
  if (rest && rest->serves(gen, point)) {
    window = side_->window_at(point.x, point.y);
    if (window && rest->window == window) lookup = std::move(rest->lookup);
  }
  // Otherwise the app is asked at once, and the window under the press is
  // read meanwhile: the app may be reacting to the press already.
  const bool asked_here = !lookup;
  if (asked_here) lookup = side_->ask_element_lookup(point.x, point.y, std::nullopt, gen);
  if (asked_here && !window) window = side_->window_at(point.x, point.y);
  std::optional<std::uint32_t> process;
  bool on_tray_host = false;
  if (window) {
    process = side_->app_process_of(*window);
    on_tray_host = side_->tray_host_window(*window);
  }
  side_->note_press(pressed_at);
  std::lock_guard lock(press_lookup_mutex_);
  press_window_ = PressWindow{pressed_at, gen, window, process, on_tray_host};
  if (lookup) press_lookup_ = PressLookup{pressed_at, point, gen, std::move(*lookup), window};
  else press_lookup_.reset();
}

void CaptureWorker::queue_click(AppHandle app, const ClickIntake& click) {
  note_input();
  (void)capture_sender();
  {
    std::lock_guard lock(press_mutex_);
    press_.reset();
  }
  std::optional<PressLookup> at_press;
  std::optional<PressWindow> press_window;
  {
    std::lock_guard lock(press_lookup_mutex_);
    at_press = std::exchange(press_lookup_, std::nullopt);
    press_window = std::exchange(press_window_, std::nullopt);
  }
  if (click.count > 1) side_->extend_outcome_watch();
  else side_->forget_outcome_watch();

  const auto x = click.point.x;
  const auto y = click.point.y;
  if ((tray_menu_flag().load(std::memory_order_acquire) && side_->on_own_tray_menu(x, y)) ||
      !side_->in_target(x, y, click.app)) {
    capture::hooks::note_foreground_window(app);
    if (side_->running()) side_->count_ignored(app);
    return;
  }
  if (!admit_while_waiting(app)) return;

  const auto gen = generation();
  const bool press_known = press_window && click.pressed_at && press_window->pressed_at == *click.pressed_at &&
                           press_window->generation == gen;
  // Interpreted after the pressed window went (a dialog's button that
  // closed it), the click found no process under it; the press did.
  const auto process = click.app ? click.app : press_known ? press_window->process : std::nullopt;
  auto extras = std::make_shared<ClickExtras>();
  // The element read at the press, before the app could react to it;
  // asked for now only when the press was not heard as this click.
  const bool same_press = at_press && click.pressed_at && at_press->pressed_at == *click.pressed_at &&
                          at_press->generation == gen && same_point(at_press->point, click.point);
  if (same_press) {
    extras->lookup = std::move(at_press->lookup);
    extras->pressed_window = at_press->window;
  } else {
    extras->lookup = side_->ask_element_lookup(x, y, process, gen);
    if (press_known) extras->pressed_window = press_window->window;
  }
  if (press_known && press_window->window) extras->pressed_on_tray_host = press_window->on_tray_host;
  extras->secure = side_->ask_secure_check(masking::SecureCheckAtPoint{typing_process(), process, x, y}, gen);
  extras->held = click.held;
  extras->generation = gen;
  extras->work = WorkToken(in_flight_);

  ClickJob job;
  job.app = app;
  job.point = click.point;
  job.process = process;
  job.right = click.right;
  job.count = click.count;
  job.extras = std::move(extras);
  job.pressed_at = click.pressed_at;
  if (!capture::hooks::queue_click_capture(std::move(job))) {
    side_->count_dropped(app, DropReason::behind, 1);
    return;
  }
  if (click.count == 1 && process) side_->watch_outcome(app, click.point, *process);
  if (!click.right) {
    // The window under the press, to tell later whether a drag moved it.
    auto pressed = window_under_point(side_->window_list(), process, x, y);
    std::lock_guard lock(press_mutex_);
    press_ = Press{click.point, std::move(pressed), gen};
  }
}

void CaptureWorker::note_button_release(AppHandle app, records::Point point) {
  std::optional<Press> press;
  {
    std::lock_guard lock(press_mutex_);
    press = std::exchange(press_, std::nullopt);
  }
  if (!press) return;
  if (std::hypot(point.x - press->point.x, point.y - press->point.y) < kDragDistance) return;
  // A drag: what the click opened is no longer its outcome.
  side_->forget_outcome_watch();
  std::optional<platform::threads::Receiver<element::ElementLookup>> release;
  if (side_->in_target(point.x, point.y, std::nullopt)) {
    release = side_->ask_element_lookup(point.x, point.y, std::nullopt, press->generation);
  }
  {
    std::lock_guard lock(start_mutex_);
    if (closing_) return;
    thread_began(3);
  }
  auto shared_release = std::make_shared<decltype(release)>(std::move(release));
  auto started = platform::threads::spawn_detached(
      "", [this, app, press = *press, shared_release] {
        follow_drag(app, press.point, press.window, std::move(*shared_release), press.generation);
        thread_ended(3);
      });
  if (!started) thread_ended(3);
}

void CaptureWorker::follow_drag(AppHandle app, records::Point press, std::optional<settings::WindowArea> pressed,
                                std::optional<platform::threads::Receiver<element::ElementLookup>> release,
                                std::uint64_t gen) {
  std::optional<std::string> place;
  if (release) {
    auto waited = wait_for_element(*release);
    if (waited.lookup && waited.lookup->facts) place = waited.lookup->facts->shown_label;
  }
  if (gen != generation() || !side_->running()) return;
  bool moved = false;
  if (pressed) {
    for (const auto& now : side_->window_list()) {
      if (now.window != pressed->window) continue;
      const bool same_size =
          std::abs(now.width - pressed->width) <= 2 && std::abs(now.height - pressed->height) <= 2;
      const bool shifted = std::abs(now.left - pressed->left) >= 2 || std::abs(now.top - pressed->top) >= 2;
      moved = same_size && shifted;
      break;
    }
  }
  // The session finds the step by its click, which is the press.
  side_->emit_drag(app, std::move(place), press, moved);
}

void CaptureWorker::queue_key_chord(AppHandle app, const ChordIntake& chord) {
  note_input();
  (void)capture_sender();
  side_->forget_outcome_watch();
  const auto own = side_->own_process();
  if (chord.app && own && *chord.app == *own) return;
  if (!side_->in_target(chord.point.x, chord.point.y, chord.app)) return;
  if (!admit_while_waiting(app)) return;

  const auto gen = generation();
  auto extras = std::make_shared<ClickExtras>();
  extras->secure = side_->ask_secure_check(
      masking::SecureCheckAtPoint{typing_process(), chord.app, chord.point.x, chord.point.y}, gen);
  extras->held = chord.held;
  extras->generation = gen;
  extras->work = WorkToken(in_flight_);

  ClickJob job;
  job.app = app;
  job.point = chord.point;
  job.process = chord.app;
  job.chord = chord.key;
  job.extras = std::move(extras);
  if (!capture::hooks::queue_chord_capture(std::move(job))) side_->count_dropped(app, DropReason::behind, 1);
}

void CaptureWorker::queue_key_record(AppHandle app, TypingRecord record) {
  // Typing counts toward the cap like a click: admitted, it holds a place.
  if (!admit_while_waiting(app)) return;
  const auto gen = generation();
  auto tx = capture_sender();
  if (!tx) return;
  // A full capture queue refuses typing as it refuses a click.
  if (tx->try_send(CaptureMessage{TypingMessage{app, std::move(record), gen, WorkToken(in_flight_)}}) == Offer::full) {
    side_->count_dropped(app, DropReason::behind, 1);
  }
}

bool CaptureWorker::offer_capture_job(ClickJob job) {
  auto tx = capture_sender();
  return tx && tx->try_send(CaptureMessage{std::move(job)}) == Offer::sent;
}

void CaptureWorker::run_typing_watcher(AppHandle app, std::shared_ptr<const std::atomic<bool>> stop,
                                       std::shared_ptr<const std::atomic<bool>> discard) {
  auto side = side_->typing_side();
  if (!side || !stop || !discard) return;
  const HandOver hand_over = [this, app, discard](TypingRecord record) {
    if (!discard->load()) queue_key_record(app, std::move(record));
  };
  steps::run_typing_watcher(*side, hand_over, *stop, *discard);
}

// ------------------------------------------------------------- capture thread

std::variant<CapturedFrame, FrameFailure> CaptureWorker::grab_frame(AppHandle app, double x, double y,
                                                                   std::uint64_t gen,
                                                                   std::optional<std::uint32_t> pressed_at) {
  if (waited_generation_.load(std::memory_order_acquire) == gen + 1) return FrameFailure{kNotAllowed, {}};
  auto grabbed = pressed_at ? side_->grab_at_press(app, x, y, *pressed_at) : side_->grab(app, x, y);
  auto kind_of = [](const capture::GrabFailure& f) { return static_cast<std::uint8_t>(f.kind); };
  auto refused_for_now = [&](const capture::FrameOutcome& g) {
    return !g && (kind_of(g.error()) == kScreenBusy || kind_of(g.error()) == kScreenNotInTime);
  };
  if (refused_for_now(grabbed)) {
    pending_.store(0, std::memory_order_release);
    auto& waiting = side_->waiting_flag();
    if (!set_waiting(waiting, true)) side_->announce_state(app);
    enum class Ended { allowed, moved_on, stopped, timed_out } ended = Ended::moved_on;
    const auto start = platform::clock().steady_now();
    for (;;) {
      if (generation() != gen || !side_->running()) break;
      if (side_->stopping()) {
        ended = Ended::stopped;
        break;
      }
      if (platform::clock().steady_now() - start > kCaptureWaitLimit) {
        ended = Ended::timed_out;
        break;
      }
      platform::sleep_for(kCapturePoll);
      grabbed = side_->grab(app, x, y);
      if (!refused_for_now(grabbed)) {
        ended = Ended::allowed;
        break;
      }
    }
    if (ended == Ended::stopped || ended == Ended::timed_out) waited_generation_.store(gen + 1);
    pending_.store(0, std::memory_order_release);
    if (set_waiting(waiting, false)) side_->announce_state(app);
    if (ended == Ended::timed_out) side_->end_recording(app, EndReason::captureNotAllowed);
    if (ended == Ended::stopped || ended == Ended::timed_out) return FrameFailure{kNotAllowed, {}};
  }
  if (!grabbed) return FrameFailure{kind_of(grabbed.error()), grabbed.error().sentence};
  return std::move(*grabbed);
}

void CaptureWorker::handle_click_job(ClickJob& job) {
  auto extras = job.extras ? job.extras : std::make_shared<ClickExtras>();
  const auto gen = generation();
  if (extras->generation != gen) return;
  if (!side_->keeps_work()) {
    side_->count_dropped(job.app, DropReason::afterStop, 1);
    return;
  }
  const auto x = job.point.x;
  const auto y = job.point.y;
  if (on_own_surface(*side_, x, y)) {
    if (job.typing) {
      TypingMessage typing{job.app, std::move(*job.typing), gen, {}};
      handle_typing(typing);
    }
    if (side_->running()) side_->count_ignored(job.app);
    return;
  }

  auto step = std::make_shared<StepJob>();
  step->app = job.app;
  step->generation = gen;
  step->frame.generation = gen;
  step->work.push_back(std::move(extras->work));
  place_grabbed_frame(step->frame, grab_frame(job.app, x, y, gen, job.pressed_at), budget_);

  PendingChecks checks;
  if (const auto box = password_box(job.typing)) checks.known.push_back(*box);
  if (extras->secure) checks.checks.push_back(std::move(*extras->secure));
  checks.checks.push_back(side_->ask_secure_check(masking::SecureCheckWithoutPoint{job.process}, gen));
  step->frame.checks = std::move(checks);

  extras->captured_at = wall_ms();
  if (job.typing) {
    TypingMessage typing{job.app, std::move(*job.typing), gen, {}};
    flush_key_record(typing, step.get());
  }

  ClickItem item;
  item.lookup = std::move(extras->lookup);
  item.pressed_window = extras->pressed_window;
  item.pressed_on_tray_host = extras->pressed_on_tray_host;
  item.frame_id = new_frame_id();
  item.process = job.process;
  item.point = job.point;
  item.kind = records::Kind{job.right ? records::Side::right : records::Side::left, job.count, extras->held};
  item.chord = job.chord;
  item.captured_at = extras->captured_at;
  item.check_label_area = !job.chord;
  step->items.emplace_back(std::move(item));
  hand_job_to_step_thread(std::move(step));
}

void CaptureWorker::handle_typing(TypingMessage& message) { flush_key_record(message, nullptr); }

void CaptureWorker::flush_key_record(TypingMessage& message, StepJob* with) {
  const auto gen = generation();
  if (message.generation != gen) return;
  // Typing that reaches the worker once the recording has stopped is lost
  // as a click would be.
  if (!side_->keeps_work()) {
    side_->count_dropped(message.app, DropReason::afterStop, 1);
    return;
  }
  const auto& field = message.record.field.field;
  const auto& info = field.info;
  std::optional<Box> carried;
  if (info && info->frame_known) carried = Box{info->x, info->y, info->width, info->height};
  const auto process = info ? info->process : std::nullopt;

  // Where the field is now. This holds the capture thread for at most 3 s;
  // clicks queued meanwhile wait their turn.
  auto asked = side_->ask_field_geometry(field, carried, gen);
  std::optional<Box> box;
  bool not_responding = false;
  std::optional<platform::threads::Receiver<element::ElementLookup>> lookup;
  switch (asked.offered) {
    case Offer::full:
      box = carried;
      not_responding = true;
      break;
    case Offer::closed:
      box = carried;
      break;
    case Offer::sent: {
      std::optional<std::optional<Box>> answer;
      switch (wait_for_reply(asked.box, platform::clock().steady_now() + kReplyWait, answer)) {
        case Heard::answer:
          box = *answer;
          break;
        case Heard::late:
          box = carried;
          not_responding = true;
          break;
        case Heard::gone:
          // The worker dropped the request: the recording moved on or
          // stopped, unless it still runs as it was.
          if (message.generation == generation() && side_->keeps_work()) box = carried;
          break;
      }
      lookup = std::move(asked.element);
      break;
    }
  }

  // Typing that makes no step, because it lies nowhere the recording
  // records, is counted as a click there is: ignored. An app that did not
  // answer in time still ends the recording.
  auto drop = [&] {
    const bool current = message.generation == generation() && side_->keeps_work();
    if (current) side_->count_ignored(message.app);
    if (not_responding && current && side_->running()) {
      side_->end_recording(message.app, EndReason::appNotResponding);
    }
  };
  if (!box) return drop();
  const records::Point centre{box->x + box->width * 0.5, box->y + box->height * 0.5};
  if (on_own_surface(*side_, centre.x, centre.y)) return drop();
  if (process && side_->never_recorded_process(*process)) {
    side_->count_ignored(message.app);
    return;
  }
  if (!side_->in_target(centre.x, centre.y, process)) return drop();

  KeyItem item;
  item.continues = message.record.continues;
  item.started_at = message.record.field.started_at;
  item.box = *box;
  item.lookup = std::move(lookup);
  item.centre = centre;
  item.captured_at = wall_ms();
  item.not_responding = not_responding;
  // A password field is blurred where typing began and where it is now,
  // whether or not its text is recognised.
  std::vector<Box> blur;
  if (info && info->password && carried) {
    blur.push_back(*carried);
    if (*box != *carried) blur.push_back(*box);
  }

  if (with) {
    if (const auto area = captured_area(with->frame); area && inside(*area, centre.x, centre.y)) {
      if (with->frame.checks) {
        auto& known = with->frame.checks->known;
        for (const auto& b : blur) {
          if (std::find(known.begin(), known.end(), b) == known.end()) known.push_back(b);
        }
      }
      with->items.emplace_back(std::move(item));
      with->work.push_back(std::move(message.work));
      return;
    }
  }
  auto step = std::make_shared<StepJob>();
  step->app = message.app;
  step->generation = gen;
  step->frame.generation = gen;
  step->work.push_back(std::move(message.work));
  place_grabbed_frame(step->frame, grab_frame(message.app, centre.x, centre.y, gen), budget_);
  PendingChecks checks;
  checks.known = std::move(blur);
  checks.checks.push_back(side_->ask_secure_check(masking::SecureCheckWithoutPoint{process}, gen));
  step->frame.checks = std::move(checks);
  item.frame_id = new_frame_id();
  step->items.emplace_back(std::move(item));
  hand_job_to_step_thread(std::move(step));
}

void CaptureWorker::hand_job_to_step_thread(std::shared_ptr<StepJob> job) {
  auto tx = counted_sender(step_worker_);
  if (tx && tx->try_send(StepMessage{job}) == Offer::sent) return;
  const bool current = job->generation == generation();
  const bool running = side_->keeps_work();
  // Typing on the refused job is lost with its click.
  for (auto& item : job->items) {
    if (current) side_->count_dropped(job->app, running ? DropReason::redactionBehind : DropReason::afterStop, 1);
    if (const auto* key = std::get_if<KeyItem>(&item)) {
      if (key->not_responding && current && side_->running()) {
        side_->end_recording(job->app, EndReason::appNotResponding);
      }
    }
  }
}

}  // namespace recorder::steps
