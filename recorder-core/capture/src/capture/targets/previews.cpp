#include "recorder/capture/targets/previews.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "recorder/capture/display_grab/display_grab.hpp"
#include "recorder/capture/displays/displays.hpp"
#include "recorder/capture/resolution/resample.hpp"
#include "recorder/capture/targets/list.hpp"
#include "recorder/capture/window_grab/window_grab.hpp"
#include "recorder/capture/windows/cover.hpp"
#include "recorder/capture/windows/identity.hpp"
#include "recorder/capture/windows/previews.hpp"
#include "recorder/records/manifest/answers.hpp"
#include "recorder/system/capture_exclusion.hpp"

namespace recorder::capture::targets {

namespace {

using thumbnail::PreviewKind;

// Time for the program's own windows to leave the grabs.
constexpr std::chrono::milliseconds kSettle{330};
constexpr std::size_t kMostWindows = 40;

// A page that closed its channel gets nothing; the call goes on.
template <class Message>
void send(platform::shell::ChannelSender& on_picture, const Message& message) {
  (void)on_picture.send(json::Value::parse(manifest::message_json(message)));
}

// The display's picture within the preview box, resampled only when its
// size changes.
RgbaPicture fitted(CapturedFrame frame) {
  const auto size = resolution::fit_inside(frame.width, frame.height, windows::kPreviewWidth, windows::kPreviewHeight);
  RgbaPicture picture{std::move(frame.pixels), frame.width, frame.height};
  if (size.width != frame.width || size.height != frame.height) {
    picture.pixels = resolution::resample_rgba(picture.pixels, frame.width, frame.height, size.width, size.height);
    picture.width = size.width;
    picture.height = size.height;
  }
  return picture;
}

}  // namespace

void send_display_previews(AppHandle app, thumbnail::ThumbnailTable& table,
                           platform::shell::ChannelSender& on_picture) {
  const auto summaries = displays::list_display_summaries(platform::desktop::get());
  const std::uint64_t generation = table.begin_preview_generation(PreviewKind::display);
  if (summaries.empty()) return;
  auto exclusion = system::exclude_own_windows_from_capture(app);
  platform::sleep_for(kSettle);
  const std::size_t addresses = summaries.size() > 1 ? 2 : 1;
  for (const auto& display : summaries) {
    const Box& area = display.logical;
    auto frame = display_capture_open(area.x + area.width * 0.5, area.y + area.height * 0.5);
    if (!frame || frame->width == 0 || frame->height == 0) continue;
    auto webp = thumbnail::encode_thumbnail_webp(fitted(std::move(*frame)));
    if (!webp) continue;
    auto published = table.publish_preview(PreviewKind::display, generation, *webp, addresses);
    if (!published || published->size() != addresses) continue;
    manifest::DisplayPreview message{displays::display_key(display.identity).full, published->back(), std::nullopt};
    if (addresses > 1) message.tile = published->front();
    send(on_picture, message);
  }
  exclusion.release();
}

void send_window_previews(std::span<const std::uint32_t> windows, thumbnail::ThumbnailTable& table,
                          platform::shell::ChannelSender& on_picture) {
  const std::uint64_t generation = table.begin_preview_generation(PreviewKind::window);
  auto& desktop = platform::desktop::get();
  const auto offered = offered_window_ids(desktop);
  std::vector<windows::WindowOfProcess> accepted;
  for (std::uint32_t id : windows) {
    if (accepted.size() == kMostWindows) break;
    if (std::any_of(accepted.begin(), accepted.end(), [id](const auto& w) { return w.window == id; })) continue;
    auto listed = std::find_if(offered.begin(), offered.end(), [id](const auto& w) { return w.first == id; });
    if (listed != offered.end()) accepted.push_back({listed->first, listed->second});
  }
  const auto kept = windows::filter_never_recorded_windows(accepted, windows::DesktopWindowLookup(desktop));
  const std::vector<platform::desktop::WindowId> ids(kept.begin(), kept.end());
  for (std::size_t first = 0; first < ids.size(); first += window_grab::kWindowBatch) {
    const auto batch = std::span(ids).subspan(first, std::min(window_grab::kWindowBatch, ids.size() - first));
    window_grab::photograph_windows_streaming(batch, [&](platform::desktop::WindowId id, window_grab::WindowOutcome outcome) {
      if (!outcome) return;
      auto picture = windows::window_preview_pixels(std::move(outcome->pixels), outcome->width, outcome->height,
                                                    resolution::resample_rgba);
      if (!picture) return;
      auto webp = thumbnail::encode_thumbnail_webp(*picture);
      if (!webp) return;
      auto published = table.publish_preview(PreviewKind::window, generation, *webp, 1);
      if (!published || published->empty()) return;
      send(on_picture, manifest::WindowPreview{static_cast<std::uint32_t>(id), published->front()});
    });
  }
}

}  // namespace recorder::capture::targets
