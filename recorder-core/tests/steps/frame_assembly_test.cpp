// One click's picture: padding to the recording's shape, the encoder's
// refusals, the secure-field answers it waits for on a fake clock, and the
// outcome a second assembly of the same click gets.

#include "recorder/steps/frame_assembly.hpp"

#include <gtest/gtest.h>

#include <webp/decode.h>

#include <thread>
#include <tuple>

#include "platform/clock.hpp"
#include "steps_fixture.hpp"
#include "testkit/case_name.hpp"

namespace recorder::steps {
namespace frame_assembly_test {

using namespace std::chrono_literals;
using steps::testing::ClockPump;
using steps::testing::plain_frame;

// ------------------------------------------------------------- padding

struct PadCase {
  std::string what;
  std::uint32_t width, height, a, b;
  std::uint32_t want_width, want_height, want_left, want_top;
};

class PadToAspect : public ::testing::TestWithParam<PadCase> {};

TEST_P(PadToAspect, CentresOnOpaqueBlackOrLeavesTheFrame) {
  const auto& c = GetParam();
  auto frame = plain_frame(c.width, c.height, 200);
  frame.offset_x = 5;
  frame.offset_y = 7;
  const auto padded = pad_frame_to_aspect(frame, c.a, c.b);
  EXPECT_EQ(padded.width, c.want_width);
  EXPECT_EQ(padded.height, c.want_height);
  EXPECT_EQ(padded.offset_x, 5 + static_cast<std::int32_t>(c.want_left));
  EXPECT_EQ(padded.offset_y, 7 + static_cast<std::int32_t>(c.want_top));
  ASSERT_EQ(padded.pixels.size(), std::size_t{c.want_width} * c.want_height * 4);
  if (c.want_left > 0 || c.want_top > 0) {
    // The corner is opaque black; the first source pixel sits at the offsets.
    EXPECT_EQ(padded.pixels[0], 0);
    EXPECT_EQ(padded.pixels[3], 255);
    const auto at = (std::size_t{c.want_top} * c.want_width + c.want_left) * 4;
    EXPECT_EQ(padded.pixels[at], 200);
    if (c.want_left > 0) {
      EXPECT_EQ(padded.pixels[at - 4], 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PadToAspect,
    ::testing::Values(PadCase{"1000 by 500 at 16 to 9 grows to 563 rows", 1000, 500, 16, 9, 1000, 563, 0, 31},
                      PadCase{"1000 by 562 at 16 to 9 stays", 1000, 562, 16, 9, 1000, 562, 0, 0},
                      PadCase{"400 by 1000 at 1 to 1 grows to 1000 columns", 400, 1000, 1, 1, 1000, 1000, 300, 0},
                      PadCase{"a side past 16383 stays", 1, 1, 17000, 1, 1, 1, 0, 0},
                      PadCase{"more than 25 million pixels stays", 16000, 1, 1, 1, 16000, 1, 0, 0},
                      PadCase{"an aspect of zero stays", 300, 200, 0, 9, 300, 200, 0, 0}),
    testkit::named_by_what);

TEST(PadToShape, ShortBufferAndNoShapeLeaveTheFrame) {
  auto frame = plain_frame(100, 50, 1);
  frame.pixels.pop_back();
  EXPECT_EQ(pad_frame_to_shape(frame, FrameShape{1, 1}).width, 100u);
  EXPECT_EQ(pad_frame_to_shape(plain_frame(100, 50, 1), std::nullopt).height, 50u);
}

TEST(EncodeForUpload, RefusesShortBuffersAndImpossibleSizes) {
  const auto frame = plain_frame(16, 8, 90);
  std::vector<std::uint8_t> short_by_one(frame.pixels.begin(), frame.pixels.end() - 1);
  const auto refused = encode_frame_for_upload(short_by_one, 16, 8);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the frame is smaller than the size given with it");
  // 2^31 × 2^31 pixels is past 2^62 − 1; the byte count could not even be formed.
  const auto huge = encode_frame_for_upload(frame.pixels, 1u << 31, 1u << 31);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message, "the frame is smaller than the size given with it");
  const auto fine = encode_frame_for_upload(frame.pixels, 16, 8);
  ASSERT_TRUE(fine);
  int w = 0, h = 0;
  ASSERT_TRUE(WebPGetInfo(reinterpret_cast<const std::uint8_t*>(fine->data()), fine->size(), &w, &h));
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);
}

TEST(FrameBudget, AdmitsOneLargeFrameAloneAndGivesBackOnce) {
  std::atomic<std::uint64_t> budget{0};
  auto large = reserve_frame_bytes(budget, kFrameBudgetBytes + 1);
  ASSERT_TRUE(large);
  EXPECT_FALSE(reserve_frame_bytes(budget, 4));
  {
    auto moved = std::move(*large);
    EXPECT_FALSE(large->held());
    large->give_back();
    EXPECT_EQ(budget.load(), kFrameBudgetBytes + 1);
  }
  EXPECT_EQ(budget.load(), 0u);
  auto a = reserve_frame_bytes(budget, kFrameBudgetBytes - 4);
  EXPECT_TRUE(reserve_frame_bytes(budget, 4));
  EXPECT_EQ(budget.load(), kFrameBudgetBytes - 4);
  EXPECT_FALSE(reserve_frame_bytes(budget, 5));
}

// ------------------------------------------------------------- assembly

class Assembly : public ::testing::Test {
 protected:
  // Returns the frame as it came, one mark per box to blur.
  FrameMasker masker() {
    return [this](CapturedFrame frame, std::span<const Box> blur, tables::UnblurredSet) -> std::optional<MaskedFrame> {
      ++masked;
      blurred.assign(blur.begin(), blur.end());
      if (fail_mask) return std::nullopt;
      MaskedFrame out{std::move(frame), {}, {}};
      for (const auto& b : blur) {
        out.marks.push_back({records::MarkKind::password, std::uint32_t(b.x), std::uint32_t(b.y),
                             std::uint32_t(b.width), std::uint32_t(b.height)});
      }
      return out;
    };
  }
  ShapeSlot slot() {
    return {[this](std::uint64_t g) { return g == generation ? shape : std::nullopt; },
            [this](std::uint64_t g, FrameShape s) {
              if (g == generation && !shape) shape = s;
            }};
  }
  PendingStepFrame pending_with(CapturedFrame frame, std::vector<SecureCheck> checks) {
    PendingStepFrame p;
    p.generation = generation;
    p.share = *reserve_frame_bytes(budget, frame.pixels.size());
    p.slot = std::move(frame);
    p.checks = PendingChecks{{}, std::move(checks)};
    return p;
  }
  static SecureCheck answered(masking::SecureFinding finding) {
    auto [tx, rx] = platform::threads::bounded_channel<masking::SecureFinding>(1);
    (void)tx.try_send(std::move(finding));
    return SecureCheck(std::move(rx));
  }

  ClockPump pump;
  std::atomic<std::uint64_t> budget{0};
  std::uint64_t generation = 1;
  std::optional<FrameShape> shape;
  int masked = 0;
  bool fail_mask = false;
  std::vector<Box> blurred;
};

TEST_F(Assembly, SecondCallGetsTheSameOutcomeAndTheBudgetBackOnce) {
  masking::SecureFinding a{{{1, 1, 4, 4}}, {{1, 1, 4, 4}}, true};
  masking::SecureFinding b{{{8, 2, 3, 3}}, {}, false};
  auto pending = pending_with(plain_frame(40, 20, 90), {});
  pending.checks->known = {{0, 0, 2, 2}};
  pending.checks->checks.push_back(answered(a));
  pending.checks->checks.push_back(answered(b));
  const std::uint64_t other_frame = 1000;
  budget += other_frame;
  const auto first = assemble_step(pending, masker(), 0, slot());
  ASSERT_TRUE(first);
  EXPECT_EQ(budget.load(), other_frame);
  // Known boxes first, then each answer's in order.
  EXPECT_EQ(blurred, (std::vector<Box>{{0, 0, 2, 2}, {1, 1, 4, 4}, {8, 2, 3, 3}}));
  ASSERT_TRUE(pending.naming);
  const auto second = assemble_step(pending, masker(), 0, slot());
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(masked, 1);
  EXPECT_EQ(budget.load(), other_frame);
  EXPECT_EQ(shape, (FrameShape{40, 20}));
}

TEST_F(Assembly, AnEmptySlotFailsAsNeverGrabbedEveryTime) {
  PendingStepFrame pending;
  for (int i = 0; i < 2; ++i) {
    const auto failed = assemble_step(pending, masker(), 0, slot());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (FrameFailure{kNoScreenshot, "the frame was never grabbed"}));
  }
}

struct ChecksCase {
  std::string what;
  // 'r' an answer now, 'g' a sender gone, 'l' late placeholder, 'x' lost
  // placeholder, 's' an answer after one second, 'n' never an answer.
  std::string checks;
  std::optional<std::uint8_t> failure;
  std::chrono::milliseconds least_wait{0};
};

class AssemblyChecks : public Assembly, public ::testing::WithParamInterface<ChecksCase> {};

TEST_P(AssemblyChecks, GatherAnswersUnderOneDeadline) {
  const auto& c = GetParam();
  std::vector<SecureCheck> checks;
  std::vector<platform::threads::Sender<masking::SecureFinding>> held;
  std::vector<std::thread> late_answers;
  for (char k : c.checks) {
    if (k == 'r') checks.push_back(answered({{}, {}, true}));
    if (k == 'l') checks.push_back(LateCheck{});
    if (k == 'x') checks.push_back(LostCheck{});
    if (k == 'g' || k == 'n' || k == 's') {
      auto [tx, rx] = platform::threads::bounded_channel<masking::SecureFinding>(1);
      checks.push_back(SecureCheck(std::move(rx)));
      if (k == 'n') held.push_back(std::move(tx));
      if (k == 's') {
        late_answers.emplace_back([tx = std::move(tx)] {
          platform::sleep_for(1s);
          (void)tx.try_send(masking::SecureFinding{{}, {}, true});
        });
      }
    }
  }
  auto pending = pending_with(plain_frame(10, 10, 1), std::move(checks));
  if (c.checks.empty()) pending.checks.reset();
  const auto start = platform::clock().steady_now();
  const auto outcome = assemble_step(pending, masker(), 0, slot());
  const auto waited = platform::clock().steady_now() - start;
  for (auto& t : late_answers) t.join();
  if (c.failure) {
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, *c.failure);
    EXPECT_EQ(masked, 0);
  } else {
    EXPECT_TRUE(outcome);
  }
  EXPECT_GE(waited, c.least_wait);
  EXPECT_LT(waited, c.least_wait + 500ms);
  EXPECT_EQ(budget.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, AssemblyChecks,
    ::testing::Values(ChecksCase{"no checks at all is not masked", "", kNotMasked},
                      ChecksCase{"late then lost is not masked", "lx", kNotMasked},
                      ChecksCase{"a sender gone is not masked", "rg", kNotMasked},
                      ChecksCase{"one second then never is late after three seconds in all", "sn", kMaskingLate, 3s},
                      ChecksCase{"after a late placeholder the rest are only polled", "ln", kMaskingLate},
                      ChecksCase{"two answers mask the frame", "rs", std::nullopt, 900ms}),
    testkit::named_by_what);

TEST_F(Assembly, MaskingFailureAndGrabFailureAreStoredOutcomes) {
  fail_mask = true;
  auto pending = pending_with(plain_frame(10, 10, 1), {});
  pending.checks->checks.push_back(answered({{}, {}, true}));
  EXPECT_EQ(assemble_step(pending, masker(), 0, slot()).error().kind, kNotMasked);
  EXPECT_FALSE(pending.naming);
  EXPECT_EQ(assemble_step(pending, masker(), 0, slot()).error().kind, kNotMasked);

  PendingStepFrame grab_failed;
  grab_failed.slot = FrameFailure{kGrabIgnored, {}};
  EXPECT_EQ(assemble_step(grab_failed, masker(), 0, slot()).error().kind, kGrabIgnored);
  EXPECT_EQ(assemble_step(grab_failed, masker(), 0, slot()).error().kind, kGrabIgnored);
}

TEST_F(Assembly, FramesFollowTheFirstShapeOfTheirGeneration) {
  auto one = [&](std::uint32_t w, std::uint32_t h, std::uint64_t stamp, std::vector<Box> known = {}) {
    auto pending = pending_with(plain_frame(w, h, 50), {});
    pending.generation = stamp;
    pending.checks->known = std::move(known);
    pending.checks->checks.push_back(answered({{}, {}, true}));
    return assemble_step(pending, masker(), 0, slot());
  };
  const auto first = one(1600, 900, generation);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 1600u);
  EXPECT_EQ(shape, (FrameShape{1600, 900}));
  // One pixel short of 16:9 is left alone.
  EXPECT_EQ(one(1600, 899, generation)->height, 899u);
  // An older generation neither reads nor sets the shape.
  EXPECT_EQ(one(700, 900, generation - 1)->width, 700u);
  // 1400 × 900 is padded by 100 on each side, and its mark moves with it.
  const auto padded = one(1400, 900, generation, {{10, 20, 30, 40}});
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->width, 1600u);
  EXPECT_EQ(padded->inset_x, 100u);
  ASSERT_EQ(padded->marks.size(), 1u);
  EXPECT_EQ(padded->marks[0], (records::Mark{records::MarkKind::password, 110, 20, 30, 40}));
  EXPECT_EQ(shape, (FrameShape{1600, 900}));
}

// ------------------------------------------------------------- waiting frames

// A full-HD screen of text: flat panels, lines of small marks in a few
// shades, as an editor full of lines shows.
CapturedFrame text_screen() {
  auto frame = plain_frame(1920, 1080, 245);
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    const std::uint32_t line = y / 18;
    if (y % 18 < 4) continue;
    for (std::uint32_t x = 40; x < frame.width - 40; ++x) {
      const std::uint32_t glyph = (x + line * 7) / 9;
      if ((glyph * 2654435761u >> 29) == 0 || (x + line * 7) % 9 > 6) continue;  // a space, or between letters
      std::uint8_t* p = frame.pixels.data() + (std::size_t{y} * frame.width + x) * 4;
      const std::uint8_t ink = static_cast<std::uint8_t>(((x * 31 + y * 17 + line) % 5) * 40);
      p[0] = ink;
      p[1] = ink;
      p[2] = static_cast<std::uint8_t>(ink + line % 3 * 20);
    }
  }
  frame.area = {0, 0, 1920, 1080};
  frame.visible_windows = {settings::WindowArea{}};
  frame.offset_x = 3;
  return frame;
}

TEST_F(Assembly, AFrameBehindOthersWaitsPackedAndComesBackAsGrabbed) {
  const auto screen = text_screen();
  const std::uint64_t ahead = 8'294'400;  // a frame still being read
  budget += ahead;
  PendingStepFrame pending;
  pending.generation = generation;
  place_grabbed_frame(pending, screen, budget);
  // Waiting packed, it holds a small part of its picture, and only that
  // part counts against the budget: many more clicks wait within it.
  EXPECT_LT(held_frame_bytes(pending) * 10, screen.pixels.size());
  EXPECT_EQ(budget.load(), ahead + pending.share.amount());
  EXPECT_LE(pending.share.amount(), held_frame_bytes(pending));
  ASSERT_NE(frame_in_slot(pending), nullptr);
  EXPECT_EQ(frame_in_slot(pending)->area, screen.area);

  pending.checks = PendingChecks{{}, {}};
  pending.checks->checks.push_back(answered({{}, {}, true}));
  std::optional<CapturedFrame> seen;
  const FrameMasker keep = [&](CapturedFrame frame, std::span<const Box>, tables::UnblurredSet) {
    seen = frame;
    return std::optional<MaskedFrame>(MaskedFrame{std::move(frame), {}, {}});
  };
  ASSERT_TRUE(assemble_step(pending, keep, 0, slot()));
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->pixels == screen.pixels);
  EXPECT_EQ(std::make_tuple(seen->width, seen->height, seen->offset_x, seen->area, seen->visible_windows.size()),
            std::make_tuple(screen.width, screen.height, screen.offset_x, screen.area, std::size_t{1}));
  EXPECT_EQ(budget.load(), ahead);
}

TEST_F(Assembly, AFrameNothingIsAheadOfAndOneThatWouldNotPackStayAsGrabbed) {
  PendingStepFrame first;
  place_grabbed_frame(first, text_screen(), budget);
  EXPECT_TRUE(std::holds_alternative<CapturedFrame>(first.slot));

  // Noise does not pack smaller; it waits as it is.
  auto noise = plain_frame(64, 64, 0);
  std::uint32_t state = 12345;
  for (auto& byte : noise.pixels) byte = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  PendingStepFrame second;
  place_grabbed_frame(second, noise, budget);
  ASSERT_TRUE(std::holds_alternative<CapturedFrame>(second.slot));
  EXPECT_TRUE(std::get<CapturedFrame>(second.slot).pixels == noise.pixels);
}

}  // namespace frame_assembly_test
}  // namespace recorder::steps
