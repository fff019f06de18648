// The slot between run_guide and the start of the run.

#include "recorder/session/runs/pending.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "recorder/session/runs/frame.hpp"

namespace recorder::runs {
namespace pending_test {

struct NamedSource final : RunSource {
  explicit NamedSource(std::string title) : title(std::move(title)) {}
  std::string guide_title() const override { return title; }
  OpenedRun open(RunContext) && override { return RunProblem::unreadable; }
  std::string title;
};

TEST(PendingRun, APutDropsTheOldSourceAndATakeEmptiesTheSlot) {
  PendingRunSlot slot;
  EXPECT_EQ(slot.take(), nullptr);
  slot.put(std::make_unique<NamedSource>("old"));
  slot.put(std::make_unique<NamedSource>("new"));
  auto taken = slot.take();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->guide_title(), "new");
  EXPECT_EQ(slot.take(), nullptr);
}

TEST(PendingRun, ATakeBackEmptiesOnlyWhileTheSlotHoldsTheCallersSource) {
  PendingRunSlot slot;
  const auto mine = slot.put(std::make_unique<NamedSource>("mine"));
  EXPECT_FALSE(slot.take_back(0));
  EXPECT_FALSE(slot.take_back(mine + 1));
  EXPECT_TRUE(slot.take_back(mine));
  EXPECT_EQ(slot.take(), nullptr);
  // A start took it, and another caller parked its own since: that one stays.
  const auto again = slot.put(std::make_unique<NamedSource>("mine"));
  auto started = slot.take();
  slot.put(std::make_unique<NamedSource>("theirs"));
  EXPECT_FALSE(slot.take_back(again));
  auto theirs = slot.take();
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(theirs->guide_title(), "theirs");
}

}  // namespace pending_test
}  // namespace recorder::runs
