#include "recorder/steps/typing_watcher.hpp"

#include <array>
#include <mutex>
#include <string_view>

#include "platform/clock.hpp"
#include "recorder/capture/element/context.hpp"
#include "recorder/capture/element/value_watch.hpp"
#include "recorder/wording/masking/text/text_entry.hpp"

namespace recorder::steps {

namespace {

namespace desk = platform::desktop;
namespace element = capture::element;

std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

bool same_id(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) { return !a.empty() && a == b; }

bool is(const std::optional<FieldSnapshot>& field, const std::vector<std::int32_t>& id) {
  return field && same_id(field->runtime_id, id);
}

std::optional<TypingRecord> take_pending(TypingState& state) {
  if (!state.pending) return std::nullopt;
  TypingRecord record{state.pending_continues, std::move(*state.pending)};
  state.pending.reset();
  state.pending_continues = false;
  return record;
}

}  // namespace

std::atomic<std::uint32_t>& typing_process_slot() {
  static std::atomic<std::uint32_t> slot{0};
  return slot;
}

bool same_field(const FieldSnapshot& a, const FieldSnapshot& b) { return same_id(a.runtime_id, b.runtime_id); }

std::optional<TypingRecord> set_typing_focus(TypingState& state, std::optional<FieldSnapshot> field) {
  if (!state.focus && !field) return std::nullopt;
  if (state.focus && field && same_field(*state.focus, *field)) return std::nullopt;
  state.focus = std::move(field);
  state.noted = state.focus;
  state.click_unanswered = false;
  state.owned_focus.reset();
  if (state.focus && state.flushed && !same_field(*state.flushed, *state.focus)) state.flushed.reset();
  if (state.pending && (!state.focus || !same_field(state.pending->field, *state.focus))) {
    auto taken = take_pending(state);
    if (!state.focus) state.flushed = taken->field.field;
    return taken;
  }
  return std::nullopt;
}

std::optional<TypingRecord> set_typing_focus_in_owned_window(TypingState& state, std::optional<FieldSnapshot> field) {
  auto handed = set_typing_focus(state, std::move(field));
  state.owned_focus = state.focus;
  return handed;
}

bool text_change_starts_typing(TypingState& state, const std::vector<std::int32_t>& changed, std::uint64_t now,
                               bool apply) {
  if (!is(state.focus, changed)) return false;
  // A click that fills a field in is not typing.
  if (state.clicked && since(now, state.clicked_at) < kClickFillsFieldMs) return false;
  if (state.pending && same_id(state.pending->field.runtime_id, changed)) {
    if (apply) state.pending_at = now;
    return false;
  }
  const bool key_typed = state.key_pressed && since(now, state.key_pressed_at) <= kKeyTypedWithinMs;
  if (!is(state.noted, changed) && !is(state.flushed, changed) && !key_typed) return false;
  // A dialog's field that fills itself in is not typing either.
  const bool owned = is(state.owned_focus, changed);
  if (apply) state.owned_focus.reset();
  return !owned || key_typed;
}

std::optional<TypingRecord> start_typing(TypingState& state, std::uint64_t now) {
  if (!state.focus) return std::nullopt;
  auto old = take_pending(state);
  state.pending_continues = state.flushed && same_field(*state.flushed, *state.focus);
  state.flushed.reset();
  state.pending = TypedField{*state.focus, now};
  state.pending_at = now;
  return old;
}

std::optional<TypingRecord> take_quiet_typing(TypingState& state, std::uint64_t now) {
  if (!state.pending || since(now, state.pending_at) < kTypingQuietMs) return std::nullopt;
  auto taken = take_pending(state);
  if (state.focus && same_field(*state.focus, taken->field.field)) state.flushed = state.focus;
  else state.flushed.reset();
  return taken;
}

namespace {

// The watcher's reads of one element, through the automation its watch
// holds.
class Watcher {
 public:
  Watcher(TypingWatchSide& side, element::ValueWatch& watch, std::shared_ptr<element::AutomationRoot> root,
          const HandOver& hand_over)
      : side_(side), watch_(watch), root_(std::move(root)), hand_over_(hand_over) {}

  void pass(const std::atomic<bool>& stop);
  void finish(bool discard);

 private:
  struct Front {
    desk::WindowId window = 0;
    std::uint32_t process = 0;
    bool in_target = false;
  };
  Front foreground();
  // The element that has the keyboard focus in the window now, read from
  // the app: a field focused before the recording began, or clicked into
  // while it had the focus already, sends no focus event.
  std::optional<desk::Element> focused_in(desk::WindowId window);
  std::optional<FieldSnapshot> text_field(const desk::Element& e);
  std::optional<std::vector<std::int32_t>> runtime_id(const desk::Element& e);
  void watch_field(const std::optional<FieldSnapshot>& field);
  bool owned_window(desk::WindowId front);
  void set_focus(std::optional<FieldSnapshot> field, bool owned);
  void hand(std::vector<TypingRecord>& records);
  void on_focus(const desk::Element& e, bool in_target);
  void on_change(const desk::Element& e);

  TypingWatchSide& side_;
  element::ValueWatch& watch_;
  std::shared_ptr<element::AutomationRoot> root_;
  const HandOver& hand_over_;
  bool following_ = false;
  std::uint32_t followed_ = 0;
  bool focus_never_set_ = true;
  // The element that got the focus last: what the focused element is read
  // as.
  std::optional<desk::Element> last_focus_;
};

Watcher::Front Watcher::foreground() {
  Front front;
  auto& desktop = side_.desktop();
  const auto window = desktop.foreground_window();
  if (!window || *window == 0) return front;
  const auto process = desktop.window_process(*window);
  if (!process || *process == 0) return front;
  front.window = *window;
  front.process = *process;
  front.in_target = side_.follows(*window, *process);
  return front;
}

std::optional<desk::Element> Watcher::focused_in(desk::WindowId window) {
  if (window == 0) return std::nullopt;
  auto found = root_->automation()->focused_in_window(window);
  if (!found || !*found) return std::nullopt;
  return std::move(**found);
}

std::optional<std::vector<std::int32_t>> Watcher::runtime_id(const desk::Element& e) {
  auto read = element::read_runtime_id(*root_->automation(), e);
  if (!read) return std::nullopt;
  return read->runtime_id;
}

// A text entry gives a snapshot with its box read once; anything else none.
std::optional<FieldSnapshot> Watcher::text_field(const desk::Element& e) {
  auto id = runtime_id(e);
  if (!id) return std::nullopt;
  const auto handle = root_->live(e);
  static constexpr std::array<std::string_view, 2> kNames{"AXRole", "AXSubrole"};
  const auto values = root_->read_ax_attributes(handle, kNames);
  if (values.size() != 2 || !values[0].text()) return std::nullopt;
  const std::string role = *values[0].text();
  std::optional<std::string_view> subrole;
  if (values[1].text()) subrole = *values[1].text();
  if (!masking::is_text_entry_role(role, subrole)) return std::nullopt;
  auto info = std::make_shared<FieldInfo>();
  if (const auto box = root_->element_bounds(handle)) {
    info->frame_known = true;
    info->x = box->x;
    info->y = box->y;
    info->width = box->width;
    info->height = box->height;
  }
  if (const auto process = root_->process_of(handle)) info->process = static_cast<std::uint32_t>(*process);
  info->password = role == "AXSecureTextField" || subrole == "AXSecureTextField";
  return FieldSnapshot{std::move(*id), e, std::move(info)};
}

void Watcher::watch_field(const std::optional<FieldSnapshot>& field) {
  if (!field) {
    element::watch_element_events(watch_, std::nullopt);
    return;
  }
  element::watch_element_events(watch_, element::RuntimeElement{field->runtime_id, field->element});
}

bool Watcher::owned_window(desk::WindowId front) {
  if (front == 0 || front == side_.last_click_window()) return false;
  const auto owner = side_.desktop().window_owner(front);
  return owner && *owner != 0;
}

void Watcher::hand(std::vector<TypingRecord>& records) {
  // Handed over outside the typing lock: the hand-over may count a drop,
  // which takes the session's lock.
  for (auto& record : records) hand_over_(std::move(record));
  records.clear();
}

void Watcher::set_focus(std::optional<FieldSnapshot> field, bool owned) {
  std::vector<TypingRecord> out;
  {
    std::lock_guard lock(typing_lock());
    auto& state = typing_state();
    std::optional<TypingRecord> handed;
    if (owned) {
      handed = set_typing_focus_in_owned_window(state, std::move(field));
    } else {
      handed = set_typing_focus(state, std::move(field));
      // The field focused when the watcher starts was not focused by the user.
      if (focus_never_set_) state.noted.reset();
    }
    focus_never_set_ = false;
    if (handed) out.push_back(std::move(*handed));
  }
  hand(out);
}

void Watcher::on_focus(const desk::Element& e, bool in_target) {
  last_focus_ = e;
  if (!in_target) return;
  const auto front = foreground();
  if (!front.in_target || front.process != followed_) return;
  auto field = text_field(e);
  watch_field(field);
  (void)side_.enable_accessibility(followed_, field ? 1 : 0);
  const bool owned = field && owned_window(front.window);
  set_focus(std::move(field), owned);
}

void Watcher::on_change(const desk::Element& e) {
  const auto changed = runtime_id(e);
  if (!changed) return;
  bool focused_here = false;
  {
    std::lock_guard lock(typing_lock());
    focused_here = is(typing_state().focus, *changed);
  }
  // A field can become the focus through its own change, before its focus
  // event is heard, or without one: the app is asked which element has it.
  std::optional<desk::Element> found;
  if (!focused_here) {
    const auto front = foreground();
    if (auto now = focused_in(front.window); now && runtime_id(*now) == changed) found = std::move(now);
    else if (last_focus_ && runtime_id(*last_focus_) == changed) found = last_focus_;
  }
  if (found) {
    if (auto field = text_field(*found)) {
      last_focus_ = found;
      watch_field(field);
      const auto front = foreground();
      if (owned_window(front.window)) {
        set_focus(std::move(field), true);
      } else {
        std::vector<TypingRecord> out;
        {
          std::lock_guard lock(typing_lock());
          auto& state = typing_state();
          const bool answered_click = state.click_unanswered;
          if (auto handed = set_typing_focus(state, std::move(field))) out.push_back(std::move(*handed));
          if (!answered_click || focus_never_set_) state.noted.reset();
          focus_never_set_ = false;
        }
        hand(out);
      }
    }
  }
  const auto now = platform::wall_ms_since_epoch();
  std::vector<TypingRecord> out;
  {
    std::lock_guard lock(typing_lock());
    auto& state = typing_state();
    if (text_change_starts_typing(state, *changed, now, true)) {
      if (auto old = start_typing(state, now)) out.push_back(std::move(*old));
    }
  }
  hand(out);
}

void Watcher::pass(const std::atomic<bool>& stop) {
  const auto front = foreground();
  const bool moved_in = front.in_target && (!following_ || front.process != followed_);
  if (following_ && !front.in_target) {
    watch_field(std::nullopt);
    set_focus(std::nullopt, false);
  } else if (moved_in) {
    if (auto wait = side_.enable_accessibility(front.process, 2)) {
      platform::sleep_for(std::chrono::duration_cast<std::chrono::milliseconds>(*wait));
    }
    std::optional<FieldSnapshot> field;
    if (auto now = focused_in(front.window)) {
      field = text_field(*now);
      if (field) last_focus_ = std::move(now);
    }
    if (!field && last_focus_) field = text_field(*last_focus_);
    if (field && field->info && field->info->process && *field->info->process != front.process) field.reset();
    watch_field(field);
    set_focus(std::move(field), false);
  }
  typing_process_slot().store(front.in_target ? front.process : 0, std::memory_order_release);
  followed_ = front.in_target ? front.process : followed_;

  {
    std::vector<TypingRecord> out;
    {
      std::lock_guard lock(typing_lock());
      if (auto quiet = take_quiet_typing(typing_state(), platform::wall_ms_since_epoch())) out.push_back(std::move(*quiet));
    }
    hand(out);
  }

  for (auto& event : element::take_values_results(watch_, kTypingPass)) {
    if (stop.load()) break;
    const auto source = element::element_of_event(*root_->automation(), event);
    if (!source) continue;
    if (event.kind == element::ValueEventKind::focus_change) {
      on_focus(*source, front.in_target);
    } else if (front.in_target) {
      on_change(*source);
    }
  }
  following_ = front.in_target;
  if (!front.in_target) followed_ = 0;
}

void Watcher::finish(bool discard) {
  element::stop_value_watch(watch_);
  typing_process_slot().store(0, std::memory_order_release);
  std::optional<TypingRecord> last;
  {
    std::lock_guard lock(typing_lock());
    auto& state = typing_state();
    last = take_pending(state);
    state = TypingState{};
  }
  if (last && !discard) hand_over_(std::move(*last));
}

}  // namespace

void run_typing_watcher(TypingWatchSide& side, const HandOver& hand_over, const std::atomic<bool>& stop,
                        const std::atomic<bool>& discard) {
  auto& desktop = side.desktop();
  auto watch = element::spawn_values_thread(desktop);
  if (!watch) return;
  auto automation = watch->automation;
  auto root_element = automation->root();
  if (!root_element) return;
  auto root = std::make_shared<element::AutomationRoot>(desktop, automation, *root_element,
                                                        element::monitor_entries(desktop.displays()));
  Watcher watcher(side, *watch, std::move(root), hand_over);
  while (!stop.load()) watcher.pass(stop);
  watcher.finish(discard.load());
}

}  // namespace recorder::steps
