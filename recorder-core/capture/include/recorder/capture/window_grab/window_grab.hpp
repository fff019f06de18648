#pragma once

// Windows photographed one by one, so that no other app's window lying over
// them reaches a frame: one window, a frame's windows in batches, and the
// previews' windows handed on as each picture is ready.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "platform/result.hpp"
#include "recorder/capture/window_grab/capability.hpp"
#include "recorder/records/capture/grab_failure.hpp"

namespace recorder::capture::window_grab {

using platform::desktop::WindowId;

// One photographed window: blue, green, red and alpha per pixel as the
// system gives them (alpha premultiplied), rows packed.
struct WindowPicture {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

using WindowOutcome = platform::Result<WindowPicture, GrabFailure>;

// At most this many windows are photographed at once for one frame.
inline constexpr std::size_t kWindowBatch = 8;

// The top-left part of a grab that holds the window's content, rows packed:
// the texture may be larger than the content, and the content larger than
// the texture when the window grew after its pool was made.
WindowOutcome copy_captured_texture(const platform::desktop::WindowFrame& frame);

// One window on the installed desktop. Without window capture it answers
// `WindowCaptureUnavailable` at once, asking the desktop nothing.
WindowOutcome open_window_capture(WindowId window);
// The same on a given desktop, asking `probe` whether window capture is
// allowed.
WindowOutcome open_window_capture(platform::desktop::Desktop& desktop, WindowCaptureProbe& probe, WindowId window);

// One result per window, in the input's order, at most `kWindowBatch`
// grabs at once.
std::vector<WindowOutcome> photograph_windows(std::span<const WindowId> windows);

// Every window at once; `receiver` is called on the calling thread with
// each result as its grab finishes. Returns when all are done.
void photograph_windows_streaming(std::span<const WindowId> windows,
                                  const std::function<void(WindowId, WindowOutcome)>& receiver);

}  // namespace recorder::capture::window_grab
