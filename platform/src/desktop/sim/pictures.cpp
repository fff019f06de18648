// Display and window grabs of the simulated desktop, and their test side.

#include <algorithm>

#include "draw.hpp"
#include "elements.hpp"
#include "platform/desktop/sim.hpp"
#include "state.hpp"

namespace platform::desktop {

using sim::State;

namespace {

constexpr auto kNoNewPictureWait = std::chrono::seconds(1);
// Padding bytes carry this, so a reader that keeps them shows it plainly.
constexpr std::uint8_t kPaddingByte = 0xA5;

GrabError code_error(std::uint32_t code) { return GrabError{GrabError::Kind::code, code}; }

const sim::DisplayRecord* display_locked(const State& state, const std::string& id) {
  for (const auto& record : state.model.displays) {
    if (record.display.id == id) return &record;
  }
  return nullptr;
}

// A cloaked window sits on another virtual desktop: the screen does not show it.
bool shown_in_display_grabs(const sim::Window& window) {
  return window.has_bounds && window.top.visible && !window.top.minimized && !window.top.cloaked &&
         !window.excluded_from_capture;
}

// The picture lost padding or room: rows `pitch` bytes apart, `rows` of them,
// the picture's own pixels at the top left, the rest `filler`.
std::vector<std::uint8_t> into_rows(const sim::Picture& picture, std::uint32_t pitch, std::uint32_t rows, std::uint8_t filler) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(pitch) * rows, filler);
  std::size_t row_bytes = std::min<std::size_t>(static_cast<std::size_t>(picture.width) * 4, pitch);
  std::size_t copied_rows = std::min<std::size_t>(static_cast<std::size_t>(picture.height), rows);
  for (std::size_t y = 0; y < copied_rows; ++y) {
    std::copy_n(picture.bgra.begin() + static_cast<std::ptrdiff_t>(y * static_cast<std::size_t>(picture.width) * 4),
                row_bytes, out.begin() + static_cast<std::ptrdiff_t>(y * pitch));
  }
  return out;
}

// What a display shows, gathered under State::mutex and drawn without it.
struct DisplayScene {
  Rect bounds{};
  sim::Colour fill{};
  std::uint32_t format = 87;
  std::uint32_t rotation = 0;
  std::uint32_t padding = 0;
  std::vector<sim::WindowScene> back_to_front;
};

DisplayScene display_scene_locked(const State& state, const sim::DisplayRecord& record,
                                  const sim::DisplayGrabSwitches& switches) {
  DisplayScene scene;
  scene.bounds = record.display.bounds;
  scene.fill = state.model.desktop_fill;
  scene.format = switches.format;
  scene.rotation = switches.rotation;
  scene.padding = switches.padding;
  for (auto it = state.model.windows.rbegin(); it != state.model.windows.rend(); ++it) {
    if (shown_in_display_grabs(*it)) scene.back_to_front.push_back(sim::scene_of_locked(*it));
  }
  return scene;
}

DisplayFrame draw_display_scene(const DisplayScene& scene) {
  DisplayFrame frame;
  frame.format = scene.format;
  frame.rotation = scene.rotation;
  sim::Picture picture = sim::draw_display(scene.bounds, scene.fill, scene.back_to_front);
  frame.width = static_cast<std::uint32_t>(picture.width);
  frame.height = static_cast<std::uint32_t>(picture.height);
  frame.row_pitch = frame.width * 4 + scene.padding;
  if (scene.padding == 0) {
    frame.bgra = std::move(picture.bgra);
  } else {
    frame.bgra = into_rows(picture, frame.row_pitch, frame.height, kPaddingByte);
  }
  return frame;
}

// A window's picture in a texture of `texture` (width, height), padded
// with zeros where the texture is larger.
WindowFrame window_frame_of(const sim::WindowScene& scene, std::pair<std::uint32_t, std::uint32_t> texture) {
  sim::Picture picture = sim::draw_window(scene);
  WindowFrame frame;
  frame.texture_width = texture.first;
  frame.texture_height = texture.second;
  frame.row_pitch = texture.first * 4;
  frame.content_width = static_cast<std::uint32_t>(scene.bounds.width);
  frame.content_height = static_cast<std::uint32_t>(scene.bounds.height);
  frame.bgra = into_rows(picture, frame.row_pitch, frame.texture_height, 0);
  return frame;
}

}  // namespace

Result<DisplayFrame, GrabError> SimDesktop::display_grab(const std::string& display_id) {
  State& state = *state_;
  auto& pictures = state.pictures;
  std::lock_guard turn(pictures.display_grab_turn);
  std::unique_lock lock(state.mutex);
  ++pictures.display_grabs[display_id];
  const sim::DisplayRecord* record = display_locked(state, display_id);
  if (!record) return code_error(kGrabFailed);
  if (pictures.display_devices.insert(display_id).second) ++pictures.devices_made;
  auto& switches = pictures.displays[display_id];
  auto drop_device = [&] { pictures.display_devices.erase(display_id); };

  if (switches.fail_times > 0) {
    --switches.fail_times;
    drop_device();
    return code_error(switches.fail_code);
  }
  // A turned display is told apart before any picture is waited for.
  if (switches.still && switches.rotation == 0) {
    lock.unlock();
    sim::spend(kNoNewPictureWait);
    lock.lock();
    drop_device();
    return code_error(kGrabWaitTimeout);
  }

  // The caller reads neither another format nor a turned picture: the grab
  // fails there, and the device goes as after any failure.
  if ((switches.format != 87 && switches.format != 91) || switches.rotation != 0) drop_device();
  auto scene = display_scene_locked(state, *record, switches);
  lock.unlock();
  return draw_display_scene(scene);
}

void SimDesktop::keep_display_pictures(bool keep) {
  std::lock_guard lock(state_->mutex);
  state_->pictures.keeping_pictures = keep;
  if (!keep) state_->pictures.kept_pictures.clear();
}

void SimDesktop::keep_window_pictures(std::optional<std::uint32_t> process) {
  std::lock_guard lock(state_->mutex);
  state_->pictures.keeping_windows_of = process;
  if (!process) state_->pictures.kept_windows.reset();
}

std::vector<KeptWindow> SimDesktop::kept_window_pictures(std::uint32_t time_ms) {
  std::lock_guard lock(state_->mutex);
  const auto& kept = state_->pictures.kept_windows;
  if (!kept || time_ms - kept->first > 0x7fffffffu) return {};
  return kept->second;
}

int SimDesktop::window_pictures_kept() const {
  std::lock_guard lock(state_->mutex);
  return state_->pictures.window_pictures_kept;
}

std::optional<DisplayFrame> SimDesktop::kept_display_picture(const std::string& display_id, std::uint32_t time_ms) {
  std::lock_guard lock(state_->mutex);
  const auto& kept = state_->pictures.kept_pictures;
  auto it = kept.find(display_id);
  // Millisecond counts wrap: a picture from before the time lies less than
  // half the range behind it.
  if (it == kept.end() || time_ms - it->second.first > 0x7fffffffu) return std::nullopt;
  return it->second.second;
}

int SimDesktop::pictures_kept() const {
  std::lock_guard lock(state_->mutex);
  return state_->pictures.pictures_kept;
}

namespace sim {

void keep_pictures_at_press_locked(State& state, std::uint32_t time_ms) {
  auto& pictures = state.pictures;
  for (const auto& record : state.model.displays) {
    if (!pictures.keeping_pictures) break;
    auto scene = display_scene_locked(state, record, pictures.displays[record.display.id]);
    pictures.kept_pictures[record.display.id] = {time_ms, draw_display_scene(scene)};
    ++pictures.pictures_kept;
  }
  if (!pictures.keeping_windows_of) return;
  std::vector<KeptWindow> windows;
  for (const auto& window : state.model.windows) {
    if (window.top.process_id != *pictures.keeping_windows_of || !window.has_bounds || !window.top.visible ||
        window.top.minimized) {
      continue;
    }
    const sim::WindowScene scene = sim::scene_of_locked(window);
    const auto width = static_cast<std::uint32_t>(scene.bounds.width);
    const auto height = static_cast<std::uint32_t>(scene.bounds.height);
    windows.push_back(
        {window.top, std::make_shared<const WindowFrame>(window_frame_of(scene, {width, height})), window.app_id});
    ++pictures.window_pictures_kept;
  }
  pictures.kept_windows.emplace(time_ms, std::move(windows));
}

}  // namespace sim

Result<WindowCapability> SimDesktop::window_capture_capability() {
  std::lock_guard lock(state_->mutex);
  if (state_->pictures.window_probe_fails) return Error{"window capture could not be probed"};
  return state_->model.window_capture;
}

namespace {

// One window grab past the gate; `lock` holds State::mutex on the way in and
// may be let go on the way out.
Result<WindowFrame, GrabError> grab_window(State& state, WindowId id, std::unique_lock<std::mutex>& lock) {
  auto& pictures = state.pictures;
  if (!pictures.window_device) {
    pictures.window_device = true;
    ++pictures.devices_made;
  }
  sim::Window* window = sim::top_window_locked(state, id);
  if (!window) return GrabError{GrabError::Kind::window_gone, 0};
  if (auto failure = pictures.window_failures.find(id); failure != pictures.window_failures.end()) {
    // A lost device is made anew by the next grab.
    if (failure->second == kGrabDeviceRemoved || failure->second == kGrabDeviceReset) pictures.window_device = false;
    return code_error(failure->second);
  }
  if (!window->has_bounds) return GrabError{GrabError::Kind::window_gone, 0};
  if (window->top.minimized || !window->top.visible) {
    // Nothing of it is drawn, so no picture comes in time.
    lock.unlock();
    sim::spend(kNoNewPictureWait);
    return GrabError{GrabError::Kind::not_in_time, 0};
  }
  sim::WindowScene scene = sim::scene_of_locked(*window);
  std::pair<std::uint32_t, std::uint32_t> texture{static_cast<std::uint32_t>(scene.bounds.width),
                                                  static_cast<std::uint32_t>(scene.bounds.height)};
  if (auto pool = pictures.pools.find(id); pool != pictures.pools.end()) texture = pool->second;
  lock.unlock();
  return window_frame_of(scene, texture);
}

}  // namespace

Result<WindowFrame, GrabError> SimDesktop::window_grab(WindowId window) {
  State& state = *state_;
  auto& pictures = state.pictures;
  std::unique_lock lock(state.mutex);
  ++pictures.window_grabs[window];
  pictures.most_window_grabs_at_once = std::max(pictures.most_window_grabs_at_once, ++pictures.window_grabs_running);
  pictures.gate_opened.wait(lock, [&] { return !pictures.gate_held; });
  auto result = grab_window(state, window, lock);
  if (!lock.owns_lock()) lock.lock();
  --pictures.window_grabs_running;
  return result;
}

void SimDesktop::fail_display_grab(const std::string& display_id, std::uint32_t code, int times) {
  std::lock_guard lock(state_->mutex);
  auto& switches = state_->pictures.displays[display_id];
  switches.fail_code = code;
  switches.fail_times = std::max(times, 0);
}

void SimDesktop::static_screen(const std::string& display_id, bool still) {
  std::lock_guard lock(state_->mutex);
  state_->pictures.displays[display_id].still = still;
}

void SimDesktop::set_frame_format(const std::string& display_id, std::uint32_t format) {
  std::lock_guard lock(state_->mutex);
  state_->pictures.displays[display_id].format = format;
}

void SimDesktop::pad_rows(const std::string& display_id, std::uint32_t bytes) {
  std::lock_guard lock(state_->mutex);
  state_->pictures.displays[display_id].padding = bytes;
}

void SimDesktop::turn_display(const std::string& display_id, std::uint32_t degrees) {
  std::lock_guard lock(state_->mutex);
  state_->pictures.displays[display_id].rotation = degrees;
}

void SimDesktop::fail_window_capture_probe(bool fail) {
  std::lock_guard lock(state_->mutex);
  state_->pictures.window_probe_fails = fail;
}

void SimDesktop::pad_window_pool(WindowId window, std::uint32_t width, std::uint32_t height) {
  std::lock_guard lock(state_->mutex);
  state_->pictures.pools[window] = {width, height};
}

void SimDesktop::fail_window_grab(WindowId window, std::uint32_t code) {
  std::lock_guard lock(state_->mutex);
  if (code == 0) {
    state_->pictures.window_failures.erase(window);
  } else {
    state_->pictures.window_failures[window] = code;
  }
}

void SimDesktop::hold_window_grabs() {
  std::lock_guard lock(state_->mutex);
  state_->pictures.gate_held = true;
}

void SimDesktop::release_window_grabs() {
  {
    std::lock_guard lock(state_->mutex);
    state_->pictures.gate_held = false;
  }
  state_->pictures.gate_opened.notify_all();
}

void SimDesktop::set_window_pixels(WindowId window, std::vector<std::uint8_t> bgra) {
  std::lock_guard lock(state_->mutex);
  if (auto* found = sim::top_window_locked(*state_, window)) found->pixels = std::move(bgra);
}

int SimDesktop::display_grabs(const std::string& display_id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->pictures.display_grabs.find(display_id);
  return it == state_->pictures.display_grabs.end() ? 0 : it->second;
}

int SimDesktop::window_grabs(WindowId window) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->pictures.window_grabs.find(window);
  return it == state_->pictures.window_grabs.end() ? 0 : it->second;
}

int SimDesktop::devices_made() const {
  std::lock_guard lock(state_->mutex);
  return state_->pictures.devices_made;
}

int SimDesktop::most_window_grabs_at_once() const {
  std::lock_guard lock(state_->mutex);
  return state_->pictures.most_window_grabs_at_once;
}

}  // namespace platform::desktop
