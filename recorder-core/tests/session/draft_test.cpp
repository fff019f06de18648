#include <gtest/gtest.h>

#include "recorder/session/record.hpp"

namespace draft_test {

using namespace recorder::session;

RecordedStep captured(std::uint64_t seq, std::string title = "Click OK") {
  RecordedStep step;
  step.seq = seq;
  step.wording.title = std::move(title);
  return step;
}

recorder::records::TextStep text_step(std::uint64_t seq, std::optional<std::string> description = std::nullopt) {
  recorder::records::TextStep t;
  t.seq = seq;
  t.title = "Text " + std::to_string(seq);
  t.description = std::move(description);
  t.notes.push_back({recorder::records::NoteKind::tip, "a tip"});
  t.uid = "u" + std::to_string(seq);
  return t;
}

ReviewDraft two_steps() {
  ReviewDraft draft;
  draft.folder = "/rec";
  auto a = draft_step_from_recorded(captured(1, "First"));
  a.after = {text_step(2), text_step(3)};
  auto b = draft_step_from_recorded(captured(4, "Second"));
  b.index = 1;
  draft.steps = {a, b};
  return draft;
}

std::vector<std::uint64_t> seqs(const ReviewDraft& draft) {
  std::vector<std::uint64_t> out;
  for (const auto& s : draft.steps) {
    out.push_back(s.seq);
    for (const auto& t : s.after) out.push_back(t.seq);
  }
  return out;
}

TEST(DraftOperations, AddedStepTakesTheAnchorsLaterTextSteps) {
  auto draft = two_steps();
  EXPECT_EQ(insert_added_step(draft, 1, 1, std::nullopt, captured(9)), Insertion::inserted);
  EXPECT_EQ(seqs(draft), (std::vector<std::uint64_t>{1, 2, 9, 3, 4}));
  for (std::size_t i = 0; i < draft.steps.size(); ++i) EXPECT_EQ(draft.steps[i].index, i);

  draft = two_steps();
  EXPECT_EQ(insert_added_step(draft, 1, 7, std::nullopt, captured(9)), Insertion::inserted);
  EXPECT_EQ(seqs(draft), (std::vector<std::uint64_t>{1, 2, 3, 9, 4}));

  draft = two_steps();
  EXPECT_EQ(insert_added_step(draft, std::nullopt, 0, std::nullopt, captured(9)), Insertion::inserted);
  EXPECT_EQ(seqs(draft), (std::vector<std::uint64_t>{9, 1, 2, 3, 4}));
}

TEST(DraftOperations, DecliningLeavesTheDraftAsItWas) {
  const auto before = two_steps();
  auto draft = before;
  EXPECT_EQ(insert_added_step(draft, 77, 0, std::nullopt, captured(9)), Insertion::declined);
  EXPECT_EQ(draft, before);
  // The text step to replace lies before the position: not among the moved.
  EXPECT_EQ(insert_added_step(draft, 1, 1, 2, captured(9)), Insertion::declined);
  EXPECT_EQ(draft, before);
  EXPECT_FALSE(replace_recaptured_step(draft, 77, captured(9)));
  EXPECT_EQ(draft, before);
}

TEST(DraftOperations, ReplacedTextStepGivesItsWordsToTheNewStep) {
  auto draft = two_steps();
  ASSERT_EQ(insert_added_step(draft, 1, 0, 2, captured(9)), Insertion::inserted);
  EXPECT_EQ(seqs(draft), (std::vector<std::uint64_t>{1, 9, 3, 4}));
  const auto& added = draft.steps[1];
  EXPECT_EQ(added.nameOverride, "Text 2");
  EXPECT_EQ(added.descriptionOverride, "");  // hides the recorded description
  ASSERT_EQ(added.notes.size(), 1u);
  EXPECT_EQ(draft.removed, (std::vector<std::uint64_t>{2}));
}

TEST(DraftOperations, RecaptureKeepsTextsAndLosesAnnotations) {
  auto draft = two_steps();
  draft.steps[0].annotations.resize(2);
  draft.steps[0].notes.push_back({recorder::records::NoteKind::warning, "keep"});
  auto old = replace_recaptured_step(draft, 1, captured(9, "First"));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->seq, 1u);
  EXPECT_EQ(old->annotations.size(), 2u);
  const auto& fresh = draft.steps[0];
  EXPECT_EQ(fresh.seq, 9u);
  EXPECT_FALSE(fresh.nameOverride);  // same title
  EXPECT_TRUE(fresh.annotations.empty());
  EXPECT_EQ(fresh.notes.size(), 1u);
  EXPECT_EQ(fresh.after.size(), 2u);

  auto renamed = replace_recaptured_step(draft, 4, captured(10, "Other"));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(draft.steps[1].nameOverride, "Second");
}

TEST(DraftOperations, NumbersAreNeverGivenTwice) {
  std::vector<RecordedStep> steps{captured(0), captured(7), captured(3)};
  auto live = next_free_seq(steps, 5);
  EXPECT_EQ(live.next_seq, 8u);
  EXPECT_EQ(live.phase, SessionPhase::stopped);
  EXPECT_EQ(next_free_seq({}, 5).next_seq, 0u);

  ReviewDraft draft;
  draft.steps = {draft_step_from_recorded(captured(7))};
  draft.removed = {9};
  EXPECT_EQ(next_single_step_seq(draft, 5), 10u);
  EXPECT_EQ(next_single_step_seq(draft, 12), 12u);
  EXPECT_EQ(next_single_step_seq(ReviewDraft{}, 0), 0u);
}

TEST(DraftOperations, LiveStepsAreRemovedOnlyWhileRecording) {
  auto live = next_free_seq({captured(0), captured(1), captured(2)}, 0);
  EXPECT_FALSE(remove_live_step(live, 1));
  live.phase = SessionPhase::recording;
  auto removed = remove_live_step(live, 1);
  ASSERT_TRUE(removed);
  EXPECT_EQ(live.recorded_steps[1].seq, 2u);
  EXPECT_EQ(live.recorded_steps[1].index, 1u);
  EXPECT_EQ(live.removed_while_recording, (std::vector<std::uint64_t>{1}));
  EXPECT_FALSE(remove_live_step(live, 1));
  clear_recording(live);
  EXPECT_EQ(live, LiveRecording{});
}

}  // namespace draft_test
