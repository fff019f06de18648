#include "recorder/steps/frame_assembly.hpp"

#include <zstd.h>

#include <chrono>
#include <cstring>

#include "platform/clock.hpp"
#include "recorder/records/tables/step_picture.hpp"

namespace recorder::steps {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kNeverGrabbed = "the frame was never grabbed";
constexpr std::uint32_t kLongestSide = 16383;
constexpr std::uint64_t kMostPixels = 25'000'000;
constexpr std::chrono::milliseconds kChecksDeadline = 3s;

FrameResult copy_of(const FrameResult& stored) {
  if (stored) return FinishedFrame(*stored);
  return platform::Result<FinishedFrame, FrameFailure>(FrameFailure(stored.error()));
}

std::uint32_t unsigned_inset(std::int32_t value) { return value < 0 ? 0u : static_cast<std::uint32_t>(value); }

// The fastest of the packer's levels that still finds a screen's runs.
constexpr int kPackLevel = 1;

// The frame with its pixels packed, or none when packing would not make it
// smaller (the frame then waits as it is).
std::optional<WaitingFrame> packed(CapturedFrame& frame) {
  const std::size_t length = frame.pixels.size();
  if (length == 0) return std::nullopt;
  std::vector<std::uint8_t> out(ZSTD_compressBound(length));
  const std::size_t size = ZSTD_compress(out.data(), out.size(), frame.pixels.data(), length, kPackLevel);
  if (ZSTD_isError(size) || size >= length) return std::nullopt;
  out.resize(size);
  out.shrink_to_fit();
  WaitingFrame waiting{std::move(frame), std::move(out), length};
  // Assigning `{}` would only empty the vector and keep its whole picture.
  std::vector<std::uint8_t>().swap(waiting.frame.pixels);
  return waiting;
}

std::optional<CapturedFrame> unpacked(WaitingFrame waiting) {
  std::vector<std::uint8_t> pixels(waiting.length);
  const std::size_t size = ZSTD_decompress(pixels.data(), pixels.size(), waiting.packed.data(), waiting.packed.size());
  if (ZSTD_isError(size) || size != waiting.length) return std::nullopt;
  std::vector<std::uint8_t>().swap(waiting.packed);
  waiting.frame.pixels = std::move(pixels);
  return std::move(waiting.frame);
}

}  // namespace

void place_grabbed_frame(PendingStepFrame& pending, std::variant<CapturedFrame, FrameFailure> grabbed,
                         std::atomic<std::uint64_t>& budget) {
  auto* captured = std::get_if<CapturedFrame>(&grabbed);
  if (!captured) {
    pending.slot = std::get<FrameFailure>(std::move(grabbed));
    return;
  }
  const std::uint64_t length = captured->pixels.size();
  auto share = reserve_frame_bytes(budget, length);
  if (!share) {
    pending.slot = FrameFailure{kBudgetSpent, "the frame budget is spent"};
    return;
  }
  // Only the capture thread reserves, so more than this frame's share in
  // flight means frames ahead of it.
  const bool behind_others = budget.load(std::memory_order_acquire) > length;
  pending.share = std::move(*share);
  if (behind_others) {
    if (auto waiting = packed(*captured)) {
      pending.share.shrink_to(waiting->packed.capacity());
      pending.slot = std::move(*waiting);
      return;
    }
  }
  pending.slot = std::move(*captured);
}

const CapturedFrame* frame_in_slot(const PendingStepFrame& pending) {
  if (const auto* grabbed = std::get_if<CapturedFrame>(&pending.slot)) return grabbed;
  if (const auto* waiting = std::get_if<WaitingFrame>(&pending.slot)) return &waiting->frame;
  return nullptr;
}

std::size_t held_frame_bytes(const PendingStepFrame& pending) {
  if (const auto* grabbed = std::get_if<CapturedFrame>(&pending.slot)) return grabbed->pixels.capacity();
  if (const auto* waiting = std::get_if<WaitingFrame>(&pending.slot)) {
    return waiting->packed.capacity() + waiting->frame.pixels.capacity();
  }
  return 0;
}

std::optional<BudgetShare> reserve_frame_bytes(std::atomic<std::uint64_t>& budget, std::uint64_t length) {
  auto current = budget.load(std::memory_order_acquire);
  for (;;) {
    std::uint64_t next = 0;
    const bool fits = current == 0 || (!__builtin_add_overflow(current, length, &next) && next <= kFrameBudgetBytes);
    if (!fits) return std::nullopt;
    if (budget.compare_exchange_weak(current, current + length, std::memory_order_acq_rel)) {
      return BudgetShare(budget, length);
    }
  }
}

void merge_secure_finding(masking::SecureFinding& total, const masking::SecureFinding& finding) {
  total.boxes_to_blur.insert(total.boxes_to_blur.end(), finding.boxes_to_blur.begin(), finding.boxes_to_blur.end());
  total.further_boxes.insert(total.further_boxes.end(), finding.further_boxes.begin(), finding.further_boxes.end());
  total.complete = total.complete && finding.complete;
}

CapturedFrame pad_frame_to_aspect(CapturedFrame frame, std::uint64_t a, std::uint64_t b) {
  const std::uint64_t w = frame.width;
  const std::uint64_t h = frame.height;
  if (a == 0 || b == 0 || w == 0 || h == 0) return frame;
  std::uint64_t new_w = w;
  std::uint64_t new_h = h;
  if (w * b > h * a) {
    new_h = (w * b + a / 2) / a;
    if (new_h <= h + 1) return frame;
  } else {
    new_w = (h * a + b / 2) / b;
    if (new_w <= w + 1) return frame;
  }
  if (new_w > kLongestSide || new_h > kLongestSide || new_w * new_h > kMostPixels) return frame;
  if (frame.pixels.size() < w * h * 4) return frame;
  const std::uint64_t left = (new_w - w) / 2;
  const std::uint64_t top = (new_h - h) / 2;
  std::vector<std::uint8_t> canvas(new_w * new_h * 4, 0);
  for (std::size_t i = 3; i < canvas.size(); i += 4) canvas[i] = 255;
  for (std::uint64_t row = 0; row < h; ++row) {
    std::memcpy(canvas.data() + ((row + top) * new_w + left) * 4, frame.pixels.data() + row * w * 4, w * 4);
  }
  frame.pixels = std::move(canvas);
  frame.width = static_cast<std::uint32_t>(new_w);
  frame.height = static_cast<std::uint32_t>(new_h);
  frame.offset_x += static_cast<std::int32_t>(left);
  frame.offset_y += static_cast<std::int32_t>(top);
  return frame;
}

CapturedFrame pad_frame_to_shape(CapturedFrame frame, std::optional<FrameShape> shape) {
  if (!shape) return frame;
  return pad_frame_to_aspect(std::move(frame), shape->width, shape->height);
}

platform::Result<std::string> encode_frame_for_upload(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                      std::uint32_t height) {
  // The pixel count is bounded before the byte count is, so neither product
  // can wrap.
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
  if (pixels > (std::uint64_t{1} << 62) - 1 || rgba.size() / 4 < pixels) {
    return platform::Error{"the frame is smaller than the size given with it"};
  }
  return tables::encode_step_picture(rgba, width, height);
}

FrameResult assemble_step(PendingStepFrame& pending, const FrameMasker& mask, tables::UnblurredSet unblurred,
                          const ShapeSlot& shape) {
  auto extra = std::exchange(pending.extra_boxes, {});
  auto checks = std::exchange(pending.checks, std::nullopt);
  auto slot = std::exchange(pending.slot, std::monostate{});

  if (std::holds_alternative<std::monostate>(slot)) {
    if (!pending.outcome) return platform::Result<FinishedFrame, FrameFailure>(FrameFailure{kNoScreenshot, std::string(kNeverGrabbed)});
    return copy_of(*pending.outcome);
  }

  if (auto* waiting = std::get_if<WaitingFrame>(&slot)) {
    auto frame = unpacked(std::move(*waiting));
    if (frame) {
      slot = std::move(*frame);
    } else {
      slot = FrameFailure{kNoScreenshot, "the waiting frame could not be unpacked"};
    }
  }

  auto outcome = [&]() -> FrameResult {
    if (auto* failure = std::get_if<FrameFailure>(&slot)) return platform::Result<FinishedFrame, FrameFailure>(*failure);
    auto& frame = std::get<CapturedFrame>(slot);
    const FrameFailure not_masked{kNotMasked, {}};
    if (!checks || checks->checks.empty()) return platform::Result<FinishedFrame, FrameFailure>(not_masked);

    masking::SecureFinding total{checks->known, {}, true};
    const auto deadline = platform::clock().steady_now() + kChecksDeadline;
    bool late = false;
    for (auto& check : checks->checks) {
      if (std::holds_alternative<LateCheck>(check)) {
        late = true;
        continue;
      }
      if (std::holds_alternative<LostCheck>(check)) return platform::Result<FinishedFrame, FrameFailure>(not_masked);
      auto& reply = std::get<platform::threads::Receiver<masking::SecureFinding>>(check);
      std::optional<masking::SecureFinding> finding;
      // Once one answer was late the rest are only looked at.
      const auto heard = wait_for_reply(reply, late ? std::chrono::steady_clock::time_point{} : deadline, finding);
      if (heard == Heard::gone) return platform::Result<FinishedFrame, FrameFailure>(not_masked);
      if (heard == Heard::late) {
        late = true;
        continue;
      }
      merge_secure_finding(total, *finding);
    }
    if (late) return platform::Result<FinishedFrame, FrameFailure>(FrameFailure{kMaskingLate, {}});

    if (!mask) return platform::Result<FinishedFrame, FrameFailure>(not_masked);
    auto masked = mask(std::move(frame), total.boxes_to_blur, unblurred);
    if (!masked) return platform::Result<FinishedFrame, FrameFailure>(not_masked);

    capture::naming::SecureBoxes secure{total.boxes_to_blur, total.further_boxes, total.complete};
    masked->text.unblurred = unblurred;
    pending.naming = capture::naming::frame_boxes_in_points(std::move(masked->text), std::move(secure), extra);

    const auto old_x = masked->frame.offset_x;
    const auto old_y = masked->frame.offset_y;
    auto padded = pad_frame_to_shape(std::move(masked->frame), shape.read ? shape.read(pending.generation) : std::nullopt);
    const auto dx = static_cast<std::int64_t>(padded.offset_x) - old_x;
    const auto dy = static_cast<std::int64_t>(padded.offset_y) - old_y;
    auto marks = std::move(masked->marks);
    for (auto& m : marks) {
      m.x = static_cast<std::uint32_t>(static_cast<std::int64_t>(m.x) + dx);
      m.y = static_cast<std::uint32_t>(static_cast<std::int64_t>(m.y) + dy);
    }
    auto webp = encode_frame_for_upload(padded.pixels, padded.width, padded.height);
    if (!webp) return platform::Result<FinishedFrame, FrameFailure>(FrameFailure{kNoScreenshot, webp.error().message});
    FinishedFrame finished{std::move(*webp), std::move(marks), padded.area, padded.scale,
                           unsigned_inset(padded.offset_x), unsigned_inset(padded.offset_y), padded.width,
                           padded.height, masked->text_unread, padded.display_scale};
    if (shape.offer) shape.offer(pending.generation, FrameShape{padded.width, padded.height});
    return finished;
  }();

  pending.outcome = std::move(outcome);
  pending.share.give_back();
  return copy_of(*pending.outcome);
}

}  // namespace recorder::steps
