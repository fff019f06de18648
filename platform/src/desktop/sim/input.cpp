// Input on the simulated desktop: hooks that hear injected mouse and key
// input on the thread that runs them, the liveness watch beside each hook,
// ticks, the key table, and how the desktop reacts to a left press.

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"
#include "state.hpp"

namespace platform::desktop::sim {

namespace {

constexpr std::uint8_t kShift = 16, kControl = 17, kAlt = 18, kWin = 91;
constexpr std::uint8_t kPacket = 0xE7;  // a character that has no key of its own

// The system's millisecond count, as hooks stamp their events.
std::uint32_t stamp() {
  auto since = platform::clock().steady_now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void push(HookEntry& hook, const HookItem& item) {
  hook.queue.push_back(item);
  ++hook.queued;
  hook.wake.notify_all();
}

void close_locked(State& state, HookEntry& hook) {
  if (hook.ended) return;
  hook.ended = true;
  state.input.records[hook.record].closed = true;
  std::erase_if(state.input.open, [&](const std::shared_ptr<HookEntry>& h) { return h.get() == &hook; });
  state.input.heard.notify_all();
}

// Mouse input reaches each hook, unless the hook went blind or the input
// lands on a window of a process above the program's integrity, which the
// system keeps from hooks; the watch sees it all the same.
void queue_mouse_locked(State& state, Point point, MouseKind kind, RawKind raw) {
  state.model.cursor = point;
  const bool hidden =
      state.input.lost || elevated_above_own_locked(state, window_process_locked(state, window_at_locked(state, point)));
  HookItem mouse{HookItem::Kind::mouse, {kind, point, stamp()}, {}, {}};
  if (kind == MouseKind::left_down || kind == MouseKind::right_down) {
    keep_pictures_at_press_locked(state, mouse.mouse.time_ms);
  }
  HookItem watch{HookItem::Kind::raw, {}, {}, {raw}};
  for (auto& hook : state.input.open) {
    if (!hidden) push(*hook, mouse);
    push(*hook, watch);
  }
}

void queue_key_locked(State& state, std::uint8_t vk, bool down) {
  state.input.keys[vk] = down;
  if (state.input.lost) return;
  HookItem key{HookItem::Kind::key, {}, {vk, down}, {}};
  for (auto& hook : state.input.open) {
    if (hook->keyboard) push(*hook, key);
  }
}

// A left press activates the top-level window under it, unless clicks do
// not activate on this desktop or the window is a popup or refuses it.
void activate_at_locked(State& state, Point point) {
  if (!state.model.clicks_activate) return;
  auto* window = top_window_at_locked(state, point);
  if (!window || window->no_activate || is_popup_class(window->top.class_name)) return;
  bring_to_front_locked(state, window->top.id);
}

MouseKind press_kind(Button button) {
  return button == Button::left ? MouseKind::left_down : button == Button::right ? MouseKind::right_down : MouseKind::other;
}

MouseKind release_kind(Button button) {
  return button == Button::left ? MouseKind::left_up : button == Button::right ? MouseKind::right_up : MouseKind::other;
}

RawKind raw_press_kind(Button button) {
  return button == Button::left ? RawKind::left_down : button == Button::right ? RawKind::right_down : RawKind::other;
}

// One key event, heard before the next goes, so that a hook reading the
// key table sees it as it was at this key. `typed` is the text the key
// puts into the focused element as it goes down.
void key_event(State& state, std::uint8_t vk, bool down, std::string_view typed = {}) {
  {
    std::lock_guard lock(state.mutex);
    queue_key_locked(state, vk, down);
    if (!typed.empty()) typed_locked(state, typed);
  }
  if (!typed.empty()) deliver_events(state);
  wait_until_heard(state);
}

struct KeyName {
  std::string_view name;
  std::uint8_t vk;
};

constexpr KeyName kKeyNames[] = {
    {"ctrl", kControl}, {"control", kControl}, {"shift", kShift}, {"alt", kAlt}, {"win", kWin}, {"windows", kWin},
    {"super", kWin}, {"lshift", 160}, {"rshift", 161}, {"lctrl", 162}, {"rctrl", 163}, {"lalt", 164}, {"ralt", 165},
    {"lwin", 91}, {"rwin", 92}, {"enter", 13}, {"return", 13}, {"escape", 27}, {"esc", 27}, {"tab", 9},
    {"space", 32}, {"backspace", 8}, {"delete", 46}, {"del", 46}, {"insert", 45}, {"ins", 45}, {"home", 36},
    {"end", 35}, {"pageup", 33}, {"pgup", 33}, {"pagedown", 34}, {"pgdn", 34}, {"left", 37}, {"up", 38},
    {"right", 39}, {"down", 40}, {"pause", 19}, {"capslock", 20}, {"printscreen", 44}, {"apps", 93},
    {"menu", 93}, {"multiply", 106}, {"add", 107}, {"subtract", 109}, {"decimal", 110}, {"divide", 111},
    {"plus", 187}, {"minus", 189}, {"comma", 188}, {"period", 190}};

// The key of each printable ASCII character on a US layout, and whether
// it needs Shift.
struct CharKey {
  std::uint8_t vk = 0;
  bool shift = false;
};

CharKey key_of_char(char c) {
  if (c >= 'a' && c <= 'z') return {static_cast<std::uint8_t>(c - 'a' + 'A'), false};
  if (c >= 'A' && c <= 'Z') return {static_cast<std::uint8_t>(c), true};
  if (c >= '0' && c <= '9') return {static_cast<std::uint8_t>(c), false};
  static constexpr std::string_view shifted_digits = ")!@#$%^&*(";
  if (auto at = shifted_digits.find(c); at != std::string_view::npos) return {static_cast<std::uint8_t>('0' + at), true};
  static constexpr std::string_view plain = ";=,-./`[\\]'";
  static constexpr std::string_view with_shift = ":+<_>?~{|}\"";
  static constexpr std::uint8_t keys[] = {186, 187, 188, 189, 190, 191, 192, 219, 220, 221, 222};
  if (auto at = plain.find(c); at != std::string_view::npos) return {keys[at], false};
  if (auto at = with_shift.find(c); at != std::string_view::npos) return {keys[at], true};
  switch (c) {
    case ' ': return {32, false};
    case '\n': case '\r': return {13, false};
    case '\t': return {9, false};
    case '\b': return {8, false};
    default: return {kPacket, false};
  }
}

// The length of the UTF-8 sequence starting at text[i]; a broken one counts
// as one byte.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (i + length > text.size()) return 1;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

}  // namespace

Result<std::vector<std::uint8_t>> chord_keys(std::string_view keys) {
  std::vector<std::uint8_t> out;
  std::size_t start = 0;
  while (start <= keys.size()) {
    auto end = keys.find('+', start);
    if (end == std::string_view::npos) end = keys.size();
    auto part = keys.substr(start, end - start);
    if (part.empty()) return Error{"the chord \"" + std::string(keys) + "\" has an empty key"};
    std::string lower;
    for (char c : part) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::optional<std::uint8_t> vk;
    for (const auto& named : kKeyNames) {
      if (named.name == lower) vk = named.vk;
    }
    if (!vk && lower.size() == 1 && static_cast<unsigned char>(lower[0]) > 32 && static_cast<unsigned char>(lower[0]) < 127) {
      vk = key_of_char(lower[0]).vk;
    }
    if (!vk && lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
      int n = std::atoi(lower.c_str() + 1);
      if (n >= 1 && n <= 24 && std::to_string(n) == lower.substr(1)) vk = static_cast<std::uint8_t>(111 + n);
    }
    if (!vk && lower.size() == 7 && lower.starts_with("numpad") && std::isdigit(static_cast<unsigned char>(lower[6]))) {
      vk = static_cast<std::uint8_t>(96 + (lower[6] - '0'));
    }
    if (!vk) return Error{"the chord \"" + std::string(keys) + "\" names an unknown key \"" + std::string(part) + "\""};
    out.push_back(*vk);
    start = end + 1;
  }
  return out;
}

void inject_press(State& state, Point point, Button button) {
  {
    std::lock_guard lock(state.mutex);
    queue_mouse_locked(state, point, press_kind(button), raw_press_kind(button));
  }
  // Hooks hear the press before the desktop reacts to it, as they do on
  // the system.
  wait_until_heard(state);
  if (button != Button::left) return;
  {
    std::lock_guard lock(state.mutex);
    press_focus_locked(state, point);
    activate_at_locked(state, point);
  }
  deliver_events(state);
}

void inject_release(State& state, Point point, Button button) {
  {
    std::lock_guard lock(state.mutex);
    queue_mouse_locked(state, point, release_kind(button), RawKind::other);
  }
  wait_until_heard(state);
}

void inject_move(State& state, Point point) {
  {
    std::lock_guard lock(state.mutex);
    queue_mouse_locked(state, point, MouseKind::other, RawKind::other);
  }
  wait_until_heard(state);
}

void inject_wheel(State& state, Point point, int) {
  // The hook's record carries no amount; a turn is an `other` event.
  inject_move(state, point);
}

void inject_click(State& state, Point point, Button button, int count) {
  for (int i = 0; i < count; ++i) {
    inject_press(state, point, button);
    inject_release(state, point, button);
  }
}

void inject_key(State& state, std::uint8_t vk, bool down) { key_event(state, vk, down); }

Status inject_chord(State& state, std::string_view keys) {
  auto vks = chord_keys(keys);
  if (!vks) return vks.error();
  for (auto vk : *vks) key_event(state, vk, true);
  for (auto it = vks->rbegin(); it != vks->rend(); ++it) key_event(state, *it, false);
  return done();
}

void inject_text(State& state, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto length = sequence_length(text, i);
    auto character = text.substr(i, length);
    i += length;
    CharKey key = length == 1 && static_cast<unsigned char>(character[0]) < 128 ? key_of_char(character[0])
                                                                                   : CharKey{kPacket, false};
    if (key.shift) key_event(state, kShift, true);
    key_event(state, key.vk, true, character);
    key_event(state, key.vk, false);
    if (key.shift) key_event(state, kShift, false);
  }
}

std::optional<std::chrono::steady_clock::time_point> next_fake_tick_locked(const State& state) {
  std::optional<std::chrono::steady_clock::time_point> next;
  for (const auto& hook : state.input.open) {
    if (!hook->fake_time || hook->options.tick.count() <= 0) continue;
    if (!next || hook->next_tick < *next) next = hook->next_tick;
  }
  return next;
}

void queue_fake_ticks_locked(State& state, std::chrono::steady_clock::time_point due) {
  for (auto& hook : state.input.open) {
    if (!hook->fake_time || hook->options.tick.count() <= 0 || hook->next_tick > due) continue;
    hook->next_tick += hook->options.tick;
    push(*hook, HookItem{HookItem::Kind::tick, {}, {}, {}});
  }
}

void wait_until_heard(State& state) {
  std::unique_lock lock(state.mutex);
  std::vector<std::pair<std::shared_ptr<HookEntry>, std::uint64_t>> owed;
  const auto self = std::this_thread::get_id();
  for (const auto& hook : state.input.open) {
    // A hook's own thread (its sink may inject input) cannot wait for it.
    if (hook->opener != self && hook->thread != self && !hook->quit && hook->delivered < hook->queued) {
      owed.emplace_back(hook, hook->queued);
    }
  }
  state.input.heard.wait_for(lock, std::chrono::seconds(5), [&] {
    return state.input.desktop_gone || std::all_of(owed.begin(), owed.end(), [](const auto& o) {
             return o.first->delivered >= o.second || o.first->quit || o.first->ended;
           });
  });
}

void end_hooks(State& state) {
  std::lock_guard lock(state.mutex);
  state.input.desktop_gone = true;
  for (auto& hook : state.input.open) hook->wake.notify_all();
  state.input.heard.notify_all();
}

namespace {

class SimHook final : public InputHook {
 public:
  SimHook(std::shared_ptr<State> state, std::shared_ptr<HookEntry> entry)
      : state_(std::move(state)), entry_(std::move(entry)) {}
  ~SimHook() override {
    std::lock_guard lock(state_->mutex);
    close_locked(*state_, *entry_);
  }

  bool keyboard_installed() const override { return entry_->keyboard; }

  Status run(InputSink& sink) override {
    auto& state = *state_;
    auto& hook = *entry_;
    std::unique_lock lock(state.mutex);
    if (hook.ended) return Error{"the input hook has ended"};
    if (hook.running) return Error{"the input hook runs on another thread already"};
    hook.running = true;
    hook.thread = std::this_thread::get_id();
    Status result = done();
    for (;;) {
      if (state.input.desktop_gone) {
        result = Error{"the input hook lost its desktop"};
        break;
      }
      if (hook.quit) break;
      if (!hook.queue.empty()) {
        auto item = hook.queue.front();
        hook.queue.pop_front();
        lock.unlock();
        hear(sink, item);
        lock.lock();
        ++hook.delivered;
        state.input.heard.notify_all();
        continue;
      }
      if (hook.fake_time || hook.options.tick.count() <= 0) {
        hook.wake.wait(lock);
        continue;
      }
      // Under the system clock the hook keeps its own timer.
      auto now = std::chrono::steady_clock::now();
      if (now < hook.next_tick) {
        hook.wake.wait_until(lock, hook.next_tick);
        continue;
      }
      hook.next_tick += hook.options.tick;
      if (hook.next_tick <= now) hook.next_tick = now + hook.options.tick;
      lock.unlock();
      sink.on_tick();
      lock.lock();
    }
    hook.running = false;
    close_locked(state, hook);
    return result;
  }

  void quit() override {
    std::lock_guard lock(state_->mutex);
    entry_->quit = true;
    entry_->wake.notify_all();
    state_->input.heard.notify_all();
  }

 private:
  static void hear(InputSink& sink, const HookItem& item) {
    switch (item.kind) {
      case HookItem::Kind::mouse: sink.on_mouse(item.mouse); break;
      case HookItem::Kind::key: sink.on_key(item.key); break;
      case HookItem::Kind::raw: sink.on_raw(item.raw); break;
      case HookItem::Kind::tick: sink.on_tick(); break;
    }
  }

  std::shared_ptr<State> state_;
  std::shared_ptr<HookEntry> entry_;
};

}  // namespace

}  // namespace platform::desktop::sim

namespace platform::desktop {

Result<std::unique_ptr<InputHook>, HookError> SimDesktop::open_input_hook(InputHookOptions options) {
  sim::listen_to_clock(state_);
  std::lock_guard lock(state_->mutex);
  auto& input = state_->input;
  switch (input.refusal) {
    case HookRefusal::mouse: return HookError::mouse_refused;
    case HookRefusal::watch: return HookError::watch_not_set_up;
    case HookRefusal::unsupported: return HookError::unsupported;
    case HookRefusal::keyboard:
    case HookRefusal::none: break;
  }
  auto entry = std::make_shared<sim::HookEntry>();
  entry->options = options;
  entry->keyboard = options.keyboard && input.refusal != HookRefusal::keyboard;
  entry->opener = std::this_thread::get_id();
  entry->fake_time = sim::on_fake_clock();
  entry->next_tick = platform::clock().steady_now() + options.tick;
  entry->record = input.records.size();
  input.records.push_back({options, entry->keyboard, false});
  input.open.push_back(entry);
  return std::unique_ptr<InputHook>(std::make_unique<sim::SimHook>(state_, std::move(entry)));
}

bool SimDesktop::key_held(std::uint8_t vk) const {
  std::lock_guard lock(state_->mutex);
  const auto& keys = state_->input.keys;
  // A generic modifier is held when either of its sides is.
  switch (vk) {
    case 16: return keys[16] || keys[160] || keys[161];
    case 17: return keys[17] || keys[162] || keys[163];
    case 18: return keys[18] || keys[164] || keys[165];
    default: return keys[vk];
  }
}

void SimDesktop::set_key_held(std::uint8_t vk, bool held) {
  std::lock_guard lock(state_->mutex);
  state_->input.keys[vk] = held;
}

void SimDesktop::press(Point point, Button button) { sim::inject_press(*state_, point, button); }
void SimDesktop::release(Point point, Button button) { sim::inject_release(*state_, point, button); }
void SimDesktop::move(Point point) { sim::inject_move(*state_, point); }
void SimDesktop::wheel(Point point, int delta) { sim::inject_wheel(*state_, point, delta); }
void SimDesktop::click(Point point, Button button, int count) { sim::inject_click(*state_, point, button, count); }
void SimDesktop::key_down(std::uint8_t vk) { sim::inject_key(*state_, vk, true); }
void SimDesktop::key_up(std::uint8_t vk) { sim::inject_key(*state_, vk, false); }
Status SimDesktop::chord(std::string_view keys) { return sim::inject_chord(*state_, keys); }
void SimDesktop::type_text(std::string_view text) { sim::inject_text(*state_, text); }

void SimDesktop::lose_hook(bool lost) {
  std::lock_guard lock(state_->mutex);
  state_->input.lost = lost;
}

void SimDesktop::refuse_hook(HookRefusal refusal) {
  std::lock_guard lock(state_->mutex);
  state_->input.refusal = refusal;
}

std::vector<SimDesktop::HookRecord> SimDesktop::hooks() const {
  std::lock_guard lock(state_->mutex);
  return state_->input.records;
}

}  // namespace platform::desktop
