#include "recorder/capture/window_grab/window_grab.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/threads.hpp"
#include "recorder/capture/window_grab/capability.hpp"
#include "recorder/capture/windows/threads.hpp"

namespace recorder::capture::window_grab {
namespace {

using platform::desktop::GrabError;

// The automation apartment is joined for the grab and left only when the
// join succeeded.
class ApartmentJoin {
 public:
  explicit ApartmentJoin(platform::desktop::Desktop& desktop)
      : desktop_(desktop), joined_(desktop.join_automation_apartment().ok()) {}
  ~ApartmentJoin() {
    if (joined_) desktop_.leave_automation_apartment();
  }
  ApartmentJoin(const ApartmentJoin&) = delete;
  ApartmentJoin& operator=(const ApartmentJoin&) = delete;

 private:
  platform::desktop::Desktop& desktop_;
  bool joined_;
};

GrabFailure failure_of(const GrabError& error) {
  switch (error.kind) {
    case GrabError::Kind::window_gone:
      return {GrabFailureKind::WindowGone, {}};
    case GrabError::Kind::not_in_time:
      return {GrabFailureKind::NotInTime, {}};
    case GrabError::Kind::code:
      break;
  }
  return capture_failure_text(error.code);
}

using Streamed = std::pair<WindowId, WindowOutcome>;

}  // namespace

WindowOutcome copy_captured_texture(const platform::desktop::WindowFrame& frame) {
  const std::uint32_t width = std::min(frame.texture_width, frame.content_width);
  const std::uint32_t height = std::min(frame.texture_height, frame.content_height);
  if (width == 0 || height == 0) return GrabFailure{GrabFailureKind::WindowGone, {}};
  const std::size_t row_bytes = std::size_t(width) * 4;
  const std::size_t needed = std::size_t(frame.row_pitch) * (height - 1) + row_bytes;
  if (frame.row_pitch < row_bytes || frame.bgra.size() < needed) {
    return GrabFailure{GrabFailureKind::Failed, "the picture is shorter than its size"};
  }
  WindowPicture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(row_bytes * height);
  for (std::size_t y = 0; y < height; ++y) {
    std::memcpy(picture.pixels.data() + y * row_bytes, frame.bgra.data() + y * frame.row_pitch, row_bytes);
  }
  return picture;
}

namespace {

WindowOutcome grab_allowed_window(platform::desktop::Desktop& desktop, WindowId window) {
  ApartmentJoin apartment(desktop);
  auto frame = desktop.window_grab(window);
  if (!frame) return failure_of(frame.error());
  return copy_captured_texture(*frame);
}

}  // namespace

WindowOutcome open_window_capture(WindowId window) {
  if (!window_capture_allowed()) return GrabFailure{GrabFailureKind::WindowCaptureUnavailable, {}};
  return grab_allowed_window(platform::desktop::get(), window);
}

WindowOutcome open_window_capture(platform::desktop::Desktop& desktop, WindowCaptureProbe& probe, WindowId window) {
  if (!probe.allowed(desktop)) return GrabFailure{GrabFailureKind::WindowCaptureUnavailable, {}};
  return grab_allowed_window(desktop, window);
}

std::vector<WindowOutcome> photograph_windows(std::span<const WindowId> windows) {
  std::vector<WindowOutcome> results;
  results.reserve(windows.size());
  for (std::size_t first = 0; first < windows.size(); first += kWindowBatch) {
    const auto batch = windows.subspan(first, std::min(kWindowBatch, windows.size() - first));
    auto threads = windows::spawn_window_capture_threads<WindowPicture, WindowId>(
        batch, [](const WindowId& window) { return open_window_capture(window); });
    for (auto& result : windows::collect_picture_results(std::move(threads))) results.push_back(std::move(result));
  }
  return results;
}

void photograph_windows_streaming(std::span<const WindowId> windows,
                                  const std::function<void(WindowId, WindowOutcome)>& receiver) {
  auto [sender, results] = platform::threads::channel<Streamed>();
  auto threads = windows::spawn_window_preview_threads<Streamed>(
      windows, sender,
      [](WindowId window, const platform::threads::Sender<Streamed>& to) {
        // A result nobody can take any more is dropped.
        (void)to.send({window, open_window_capture(window)});
      },
      [](WindowId window, GrabFailure failure) { return Streamed{window, WindowOutcome(std::move(failure))}; });
  // Only the threads' senders are left: the loop ends when the last is done.
  { auto mine = std::move(sender); }
  while (auto result = results.recv()) receiver(result->first, std::move(result->second));
}

}  // namespace recorder::capture::window_grab
