#pragma once

// One click's picture from the grab to the finished WebP: the share of the
// frame budget it holds while in flight, the secure-field answers it waits
// for, the masking, the padding to the recording's frame shape and the
// encoding. The first assembly of a click does the work; every later one
// gets a copy of the same outcome.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/clock.hpp"
#include "platform/result.hpp"
#include "platform/threads.hpp"
#include "recorder/capture/display_grab/display_grab.hpp"
#include "recorder/masking/secure_fields.hpp"
#include "recorder/records/capture/box.hpp"
#include "recorder/records/marks.hpp"
#include "recorder/records/tables/blur_switches.hpp"
#include "recorder/wording/capture/naming/labels.hpp"

namespace recorder::steps {

using capture::Box;
using capture::CapturedFrame;

// Why a click's frame did not become a picture. The kinds below 6 and 8, 9
// are the grab's own; the others are made on the way to the picture: 11
// when the frames already waiting fill the whole budget.
inline constexpr std::uint8_t kScreenBusy = 3, kScreenNotInTime = 4, kNotMasked = 6, kMaskingLate = 7,
                              kGrabIgnored = 8, kNoScreenshot = 9, kNotAllowed = 10, kBudgetSpent = 11;
struct FrameFailure {
  std::uint8_t kind = kNoScreenshot;
  std::string message;
  friend bool operator==(const FrameFailure&, const FrameFailure&) = default;
};

// Bytes held by frames grabbed and not yet finished: a frame's whole
// picture while it is the next to be finished, its packed pixels while it
// waits behind others.
inline constexpr std::uint64_t kFrameBudgetBytes = 150'000'000;

// One frame's part of the budget: given back exactly once, when its outcome
// is stored or when the frame is dropped unfinished.
class BudgetShare {
 public:
  BudgetShare() = default;
  BudgetShare(std::atomic<std::uint64_t>& budget, std::uint64_t amount) : budget_(&budget), amount_(amount) {}
  BudgetShare(BudgetShare&& other) noexcept : budget_(other.budget_), amount_(other.amount_) { other.budget_ = nullptr; }
  BudgetShare& operator=(BudgetShare&& other) noexcept {
    if (this != &other) {
      give_back();
      budget_ = other.budget_;
      amount_ = other.amount_;
      other.budget_ = nullptr;
    }
    return *this;
  }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;
  ~BudgetShare() { give_back(); }
  void give_back() {
    if (budget_) budget_->fetch_sub(amount_, std::memory_order_acq_rel);
    budget_ = nullptr;
  }
  bool held() const { return budget_ != nullptr; }
  std::uint64_t amount() const { return budget_ ? amount_ : 0; }
  // Gives back all of the share above `amount`.
  void shrink_to(std::uint64_t amount) {
    if (!budget_ || amount >= amount_) return;
    budget_->fetch_sub(amount_ - amount, std::memory_order_acq_rel);
    amount_ = amount;
  }

 private:
  std::atomic<std::uint64_t>* budget_ = nullptr;
  std::uint64_t amount_ = 0;
};

// Admitted when nothing else is in flight, or when the sum stays within the
// budget without overflowing.
std::optional<BudgetShare> reserve_frame_bytes(std::atomic<std::uint64_t>& budget, std::uint64_t length);

// One outstanding secure-field answer: its reply, or a request the worker's
// queue refused (late) or a worker that had stopped (lost).
struct LateCheck {};
struct LostCheck {};
using SecureCheck = std::variant<platform::threads::Receiver<masking::SecureFinding>, LateCheck, LostCheck>;

// How a wait for one reply ended: the answer came, its sender went away
// unanswered, or the deadline passed. The wait runs on the process's clock
// in short slices, so a test clock moves it on; a deadline already passed
// only looks.
enum class Heard { answer, gone, late };
template <class T>
Heard wait_for_reply(platform::threads::Receiver<T>& reply, std::chrono::steady_clock::time_point deadline,
                     std::optional<T>& out) {
  using namespace std::chrono_literals;
  for (;;) {
    bool timed_out = false;
    if (auto answer = reply.recv_for(0ms, &timed_out)) {
      out = std::move(answer);
      return Heard::answer;
    }
    if (!timed_out) return Heard::gone;
    const auto now = platform::clock().steady_now();
    if (now >= deadline) return Heard::late;
    platform::sleep_for(std::min<std::chrono::milliseconds>(
        5ms, std::chrono::ceil<std::chrono::milliseconds>(deadline - now)));
  }
}

struct PendingChecks {
  std::vector<Box> known;  // boxes already known to blur
  std::vector<SecureCheck> checks;
};

void merge_secure_finding(masking::SecureFinding& total, const masking::SecureFinding& finding);

// The width and height of the first finished frame of a generation.
struct FrameShape {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const FrameShape&, const FrameShape&) = default;
};

struct FinishedFrame {
  std::string webp;
  std::vector<records::Mark> marks;
  Box area;
  double scale = 1;
  std::uint32_t inset_x = 0;
  std::uint32_t inset_y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Its text could not be read, so what was not read is covered.
  bool text_unread = false;
  // The pixels per point of the display it was taken from.
  double display_scale = 1;
  friend bool operator==(const FinishedFrame&, const FinishedFrame&) = default;
};

using FrameResult = platform::Result<FinishedFrame, FrameFailure>;

// What the masking gives back for one frame: the blurred frame, its marks
// and the recognised text naming reads.
struct MaskedFrame {
  CapturedFrame frame;
  std::vector<records::Mark> marks;
  capture::naming::MaskedFrameText text;
  // The recogniser gave no text: the frame is covered where it was not read.
  bool text_unread = false;
};
using FrameMasker =
    std::function<std::optional<MaskedFrame>(CapturedFrame, std::span<const Box> blur, tables::UnblurredSet)>;

// Where the frame shape of the current generation is read and set.
struct ShapeSlot {
  std::function<std::optional<FrameShape>(std::uint64_t generation)> read;
  std::function<void(std::uint64_t generation, FrameShape)> offer;
};

// A grabbed frame that waits behind others for its turn: its pixels packed
// without loss (a screen's rows are mostly runs of a few colours: a dense
// 1920x1080 page of text packs from 8.3 MB to about 250 KB), everything
// else as grabbed. Clicks that come faster than the reader each hold this
// instead of a whole picture; the frame is unpacked, byte for byte as
// grabbed, when its turn comes.
struct WaitingFrame {
  CapturedFrame frame;  // without its pixels
  std::vector<std::uint8_t> packed;
  std::size_t length = 0;  // the pixels' bytes unpacked
};

struct PendingStepFrame {
  std::vector<Box> extra_boxes;
  std::optional<PendingChecks> checks;
  std::optional<capture::naming::RecognisedText> naming;
  std::variant<std::monostate, CapturedFrame, WaitingFrame, FrameFailure> slot;
  std::optional<FrameResult> outcome;
  BudgetShare share;
  std::uint64_t generation = 0;
};

// Puts a click's grab into its slot: a grabbed frame takes its share of the
// budget (its pixels' bytes unpacked), or becomes failure kind 11 when the
// budget is spent. A frame admitted while others are still in flight waits
// for them, and waits packed, its share then only what it holds packed;
// the frame nothing is ahead of stays as it is.
void place_grabbed_frame(PendingStepFrame& pending, std::variant<CapturedFrame, FrameFailure> grabbed,
                         std::atomic<std::uint64_t>& budget);
// The grabbed frame in the slot, packed or not (its pixels are empty when
// packed); none when the slot holds none.
const CapturedFrame* frame_in_slot(const PendingStepFrame& pending);
// The bytes the slot's frame holds while it waits.
std::size_t held_frame_bytes(const PendingStepFrame& pending);

// The picture of one click, as described above. `unblurred` is the set of
// kinds the recording leaves unblurred.
FrameResult assemble_step(PendingStepFrame& pending, const FrameMasker& mask, tables::UnblurredSet unblurred,
                          const ShapeSlot& shape);

// The frame brought to the shape's aspect ratio on opaque black, centred;
// unchanged when it is within a pixel already, when the result would pass
// 16383 pixels a side or 25,000,000 pixels, or when the buffer is short.
CapturedFrame pad_frame_to_shape(CapturedFrame frame, std::optional<FrameShape> shape);
// The same for a ratio given as width and height.
CapturedFrame pad_frame_to_aspect(CapturedFrame frame, std::uint64_t aspect_width, std::uint64_t aspect_height);

// The picture as WebP within the upload limit.
platform::Result<std::string> encode_frame_for_upload(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                      std::uint32_t height);

}  // namespace recorder::steps
