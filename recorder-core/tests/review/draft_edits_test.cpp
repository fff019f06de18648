#include "recorder/session/review/draft_edits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/case_name.hpp"

namespace draft_edits_test {

namespace fs = std::filesystem;
using namespace recorder::review;
using recorder::records::Callout;
using recorder::records::Link;
using recorder::records::Note;
using recorder::records::NoteKind;
using recorder::records::PctRect;
using recorder::records::Rectangle;
using recorder::records::TextEdit;
using recorder::records::TextStep;
using recorder::storage::DraftStep;

// Counts what the edits delete and release; a deletion can be made to
// fail or to throw.
class CountingFiles : public DraftFiles {
 public:
  recorder::storage::StoredStatus delete_recording_frame(const fs::path& dir, const fs::path& frame) override {
    if (throws) throw std::runtime_error("the disk went away");
    deleted.push_back(frame.lexically_relative(dir).string());
    if (fails) {
      return recorder::storage::storage_error(recorder::storage::StorageKind::StepScreenshotNotDeleted,
                                              std::make_error_code(std::errc::permission_denied));
    }
    return recorder::storage::stored_ok();
  }
  void release_frame_url(const std::string& url) override { released.push_back(url); }

  bool fails = false;
  bool throws = false;
  std::vector<std::string> deleted;
  std::vector<std::string> released;
};

TextStep text_step(std::uint64_t seq) {
  TextStep text;
  text.seq = seq;
  text.title = "Text " + std::to_string(seq);
  return text;
}

DraftStep step(std::uint64_t seq, std::uint64_t index) {
  DraftStep s;
  s.seq = seq;
  s.index = index;
  s.wording.title = "Click " + std::to_string(seq);
  s.wording.description = "Recorded " + std::to_string(seq);
  s.frame = "http://qmframe.localhost/f" + std::to_string(seq);
  s.framePath = fs::path("/rec") / ("step-00000" + std::to_string(seq) + ".webp");
  return s;
}

// Four steps (seq 1 to 4); the first and third carry text steps, the
// second notes and an annotation; the fourth is zoomed.
recorder::session::ReviewDraft fixture() {
  recorder::session::ReviewDraft draft;
  draft.folder = "/rec";
  for (std::uint64_t i = 0; i < 4; ++i) draft.steps.push_back(step(i + 1, i));
  draft.steps[0].after = {text_step(10), text_step(11)};
  draft.steps[1].notes = {{NoteKind::tip, "Tip"}, {NoteKind::warning, "Careful"}};
  draft.steps[1].annotations = {Callout{"c", 1, 5, 5, "one"}};
  draft.steps[2].after = {text_step(12)};
  draft.steps[3].zoom.zoomRegion = recorder::records::PercentBox{10, 10, 50, 50};
  draft.removed = {7};
  return draft;
}

std::vector<std::uint64_t> seqs(const std::vector<DraftStep>& steps) {
  std::vector<std::uint64_t> out;
  for (const auto& s : steps) out.push_back(s.seq);
  return out;
}

std::vector<std::uint64_t> text_seqs(const DraftStep& s) {
  std::vector<std::uint64_t> out;
  for (const auto& t : s.after) out.push_back(t.seq);
  return out;
}

void expect_numbered(const recorder::session::ReviewDraft& draft) {
  for (std::size_t i = 0; i < draft.steps.size(); ++i) EXPECT_EQ(draft.steps[i].index, i);
}

// ------------------------------------------------------------- merge

struct MergeCase {
  const char* what;
  std::function<void(recorder::session::ReviewDraft&)> set_up;
  std::optional<std::string> description;  // the first step's override after the merge
};

class MergeDescriptions : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeDescriptions, JoinTheFirstDescriptionTheSecondNameAndItsDescription) {
  auto draft = fixture();
  GetParam().set_up(draft);
  CountingFiles files;
  ASSERT_TRUE(merge_draft_steps(draft, 0, files).ok());
  EXPECT_EQ(draft.steps[0].descriptionOverride, GetParam().description);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, MergeDescriptions,
    ::testing::Values(
        MergeCase{"a full stop after each piece",
                  [](auto& d) {
                    d.steps[0].wording.description = "Open the menu";
                    d.steps[1].nameOverride = "Choose Save";
                    d.steps[1].wording.description = "The file is saved.";
                  },
                  "Open the menu. Choose Save. The file is saved."},
        MergeCase{"an ellipsis or a question mark ends a piece and a repeat is skipped",
                  [](auto& d) {
                    d.steps[0].descriptionOverride = "  Ready?  ";
                    d.steps[1].wording.title = "Ready?";
                    d.steps[1].wording.description = "Wait\u2026";
                  },
                  "Ready? Wait\u2026"},
        MergeCase{"a sentence said already in the joined text is said once",
                  [](auto& d) {
                    d.steps[0].wording.description = "In Mousepad. A menu opens.";
                    d.steps[1].wording.title = "Click Search";
                    d.steps[1].wording.description = "In Mousepad.";
                  },
                  "In Mousepad. A menu opens. Click Search."},
        MergeCase{"an empty override gives no piece",
                  [](auto& d) {
                    d.steps[0].descriptionOverride = "";
                    d.steps[1].wording.title = "Go";
                    d.steps[1].descriptionOverride = "";
                  },
                  "Go."},
        MergeCase{"the outcome sentence counts as the recorded description",
                  [](auto& d) {
                    d.steps[0].wording.descriptionWithOutcome = "Open it. A dialog opens";
                    d.steps[1].wording.title = "Close";
                    d.steps[1].wording.description.reset();
                  },
                  "Open it. A dialog opens. Close."},
        MergeCase{"a result equal to the recorded description leaves no override",
                  [](auto& d) {
                    d.steps[0].wording.description = "Open it. Close.";
                    d.steps[0].descriptionOverride = "Open it.";
                    d.steps[1].wording.title = "Close";
                    d.steps[1].wording.description.reset();
                  },
                  std::nullopt}),
    testkit::named_by_what);

TEST(MergeSteps, TheSecondStepGoesWithItsFrameAndHandsOnItsNotesAndTextSteps) {
  auto draft = fixture();
  draft.steps[0].notes.assign(5, Note{NoteKind::tip, "first"});
  draft.steps[1].notes.assign(5, Note{NoteKind::warning, "second"});
  draft.steps[1].after = {text_step(20)};
  CountingFiles files;
  auto answer = merge_draft_steps(draft, 0, files);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), draft.steps);
  EXPECT_EQ(seqs(draft.steps), (std::vector<std::uint64_t>{1, 3, 4}));
  expect_numbered(draft);
  ASSERT_EQ(draft.steps[0].notes.size(), 8u);
  EXPECT_EQ(draft.steps[0].notes[4].text, "first");
  EXPECT_EQ(draft.steps[0].notes[5].text, "second");
  EXPECT_EQ(text_seqs(draft.steps[0]), (std::vector<std::uint64_t>{10, 11, 20}));
  // The first step keeps its own picture and drawings.
  EXPECT_EQ(draft.steps[0].frame, "http://qmframe.localhost/f1");
  EXPECT_TRUE(draft.steps[0].annotations.empty());
  EXPECT_EQ(draft.removed, (std::vector<std::uint64_t>{7, 2}));
  EXPECT_EQ(files.deleted, (std::vector<std::string>{"step-000002.webp"}));
  EXPECT_EQ(files.released, (std::vector<std::string>{"http://qmframe.localhost/f2"}));
}

TEST(MergeSteps, RefusalsAndAThrowLeaveTheDraftAsItWas) {
  const auto before = fixture();
  struct Case {
    const char* what;
    std::uint64_t index;
    bool fails, throws;
    std::optional<EditRefusal> refusal;
  };
  for (const Case& c : {Case{"the last step", 3, false, false, EditRefusal::noSuchStep},
                        Case{"past the end", std::numeric_limits<std::uint64_t>::max(), false, false,
                             EditRefusal::noSuchStep},
                        Case{"a frame that is not deleted", 1, true, false, EditRefusal::frameNotDeleted},
                        Case{"a throw while deleting", 1, false, true, std::nullopt}}) {
    auto draft = before;
    CountingFiles files;
    files.fails = c.fails;
    files.throws = c.throws;
    if (c.throws) {
      EXPECT_THROW(merge_draft_steps(draft, c.index, files), std::runtime_error) << c.what;
    } else {
      auto answer = merge_draft_steps(draft, c.index, files);
      ASSERT_FALSE(answer.ok()) << c.what;
      EXPECT_EQ(answer.error(), *c.refusal) << c.what;
    }
    EXPECT_EQ(draft, before) << c.what;
    EXPECT_TRUE(files.released.empty()) << c.what;
  }
}

// ------------------------------------------------------------ remove

TEST(RemoveStep, TheFirstStepTakesItsTextStepsAlongAndALaterOneHandsThemOn) {
  auto draft = fixture();
  CountingFiles files;
  ASSERT_TRUE(remove_draft_step(draft, 0, files).ok());
  EXPECT_EQ(seqs(draft.steps), (std::vector<std::uint64_t>{2, 3, 4}));
  EXPECT_EQ(draft.removed, (std::vector<std::uint64_t>{7, 1, 10, 11}));
  expect_numbered(draft);

  // Beyond the twenty a text step may be added to.
  draft.steps[0].after.clear();
  for (std::uint64_t s = 30; s < 50; ++s) draft.steps[0].after.push_back(text_step(s));
  ASSERT_TRUE(remove_draft_step(draft, 1, files).ok());
  EXPECT_EQ(draft.steps[0].after.size(), 21u);
  EXPECT_EQ(draft.steps[0].after.back().seq, 12u);
  EXPECT_EQ(draft.removed.back(), 3u);
  EXPECT_EQ(files.deleted, (std::vector<std::string>{"step-000001.webp", "step-000003.webp"}));
  EXPECT_EQ(files.released, (std::vector<std::string>{"http://qmframe.localhost/f1", "http://qmframe.localhost/f3"}));
}

TEST(RemoveStep, AFrameThatStaysOrAMissingStepChangesNothing) {
  const auto before = fixture();
  auto draft = before;
  CountingFiles files;
  files.fails = true;
  EXPECT_EQ(remove_draft_step(draft, 2, files).error(), EditRefusal::frameNotDeleted);
  EXPECT_EQ(remove_draft_step(draft, 4, files).error(), EditRefusal::noSuchStep);
  EXPECT_EQ(draft, before);
  EXPECT_TRUE(files.released.empty());
}

// -------------------------------------------------------------- move

struct MoveCase {
  const char* what;
  std::uint64_t from, to;
  std::vector<std::uint64_t> order;  // empty: refused
};

class MoveStep : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveStep, PutsTheStepAtItsPlaceInTheShortenedList) {
  auto draft = fixture();
  const auto before = draft;
  auto answer = move_draft_step(draft, GetParam().from, GetParam().to);
  if (GetParam().order.empty()) {
    EXPECT_EQ(answer.error(), EditRefusal::noSuchStep);
    EXPECT_EQ(draft, before);
    return;
  }
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(seqs(draft.steps), GetParam().order);
  expect_numbered(draft);
  // Text steps travel with their step.
  for (const auto& s : draft.steps) {
    if (s.seq == 1) {
      EXPECT_EQ(text_seqs(s), (std::vector<std::uint64_t>{10, 11}));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Moves, MoveStep,
                         ::testing::Values(MoveCase{"from 3 to 0", 3, 0, {4, 1, 2, 3}},
                                         MoveCase{"from 0 to 2", 0, 2, {2, 3, 1, 4}},
                                         MoveCase{"from 1 to 1", 1, 1, {1, 2, 3, 4}},
                                         MoveCase{"to past the end", 0, 4, {}},
                                         MoveCase{"from past the end", 4, 0, {}}),
                         testkit::named_by_what);

// ---------------------------------------------------- rename, describe

struct TextCase {
  const char* what;
  bool rename;
  std::string given;
  std::optional<std::string> stored;
};

class NameAndDescription : public ::testing::TestWithParam<TextCase> {};

TEST_P(NameAndDescription, AreClippedAndClearedByTheirRules) {
  auto draft = fixture();
  draft.steps[1].nameOverride = "Old";
  draft.steps[1].descriptionOverride = "Old";
  const auto& c = GetParam();
  ASSERT_TRUE((c.rename ? rename_draft_step(draft, 1, c.given) : describe_draft_step(draft, 1, c.given)).ok());
  EXPECT_EQ(c.rename ? draft.steps[1].nameOverride : draft.steps[1].descriptionOverride, c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NameAndDescription,
    ::testing::Values(
        TextCase{"a name of white space clears the name", true, " \t\n ", std::nullopt},
        TextCase{"a name equal to the title is still stored", true, "Click 2", "Click 2"},
        TextCase{"a long name keeps 119 characters", true, std::string(130, 'n'), std::string(119, 'n') + "\u2026"},
        TextCase{"the recorded description clears the override", false, "  Recorded   2 ", std::nullopt},
        TextCase{"an empty description hides the recorded one", false, "", ""},
        TextCase{"white space is collapsed", false, " a \n\n b ", "a b"},
        TextCase{"a long description keeps 1999 characters", false, std::string(2500, 'd'),
                 std::string(1999, 'd') + "\u2026"}),
    testkit::named_by_what);

TEST(DescribeStep, AnEmptyTextWithoutARecordedDescriptionLeavesNoOverride) {
  auto draft = fixture();
  draft.steps[0].wording.description.reset();
  draft.steps[0].descriptionOverride = "x";
  ASSERT_TRUE(describe_draft_step(draft, 0, "   ").ok());
  EXPECT_FALSE(draft.steps[0].descriptionOverride);
  const auto before = draft;
  EXPECT_EQ(describe_draft_step(draft, 4, "x").error(), EditRefusal::noSuchStep);
  EXPECT_EQ(rename_draft_step(draft, 4, "x").error(), EditRefusal::noSuchStep);
  EXPECT_EQ(draft, before);
}

// -------------------------------------------------------------- zoom

TEST(ZoomStep, TheAreaIsMadeSafeAndTurningOffKeepsTheRegion) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::string url;
    std::optional<PctRect> area;
    std::optional<EditRefusal> refusal;
    std::optional<recorder::records::PercentBox> region;
    bool zoom;
  };
  const std::string url = "http://qmframe.localhost/f4";
  for (const Case& c : {
           Case{"clamped into the frame", url, PctRect{95, -5, 5, 120}, std::nullopt,
                recorder::records::PercentBox{90, 0, 10, 100}, true},
           Case{"rounded to hundredths", url, PctRect{12.3456, 0, 33.337, 50}, std::nullopt,
                recorder::records::PercentBox{12.35, 0, 33.33, 50}, true},
           Case{"off keeps the region", url, std::nullopt, std::nullopt,
                recorder::records::PercentBox{10, 10, 50, 50}, false},
           Case{"a number that is not finite", url, PctRect{nan, 0, 20, 20}, EditRefusal::noSuchBox, std::nullopt,
                false},
           Case{"an address differing in case", "http://qmframe.localhost/F4", PctRect{0, 0, 20, 20},
                EditRefusal::noSuchStep, std::nullopt, false},
       }) {
    auto draft = fixture();
    const auto before = draft;
    auto answer = zoom_draft_step(draft, c.url, c.area);
    if (c.refusal) {
      EXPECT_EQ(answer.error(), *c.refusal) << c.what;
      EXPECT_EQ(draft, before) << c.what;
      continue;
    }
    ASSERT_TRUE(answer.ok()) << c.what;
    const auto& region = draft.steps[3].zoom.zoomRegion;
    ASSERT_TRUE(region) << c.what;
    EXPECT_NEAR(region->x, c.region->x, 1e-9) << c.what;
    EXPECT_NEAR(region->y, c.region->y, 1e-9) << c.what;
    EXPECT_NEAR(region->width, c.region->width, 1e-9) << c.what;
    EXPECT_NEAR(region->height, c.region->height, 1e-9) << c.what;
    EXPECT_EQ(draft.steps[3].zoom.zoom, c.zoom) << c.what;
  }
}

// ------------------------------------------------- undo a recapture

TEST(DropRecapturedFrame, PutsTheOldStepBackAndRecordsTheNewSeq) {
  auto draft = fixture();
  DraftStep old = draft.steps[1];
  old.nameOverride = "Before";
  draft.steps[1] = step(9, 1);
  draft.steps[1].framePath = "/rec/step-000009.webp";
  CountingFiles files;

  files.fails = true;
  const auto before = draft;
  EXPECT_EQ(drop_recaptured_frame(draft, 9, old, files).error(), EditRefusal::frameNotDeleted);
  EXPECT_EQ(drop_recaptured_frame(draft, 2, old, files).error(), EditRefusal::noSuchStep);
  EXPECT_EQ(draft, before);
  EXPECT_TRUE(files.released.empty());

  files.fails = false;
  files.deleted.clear();
  ASSERT_TRUE(drop_recaptured_frame(draft, 9, old, files).ok());
  EXPECT_EQ(draft.steps[1], old);
  EXPECT_EQ(draft.removed, (std::vector<std::uint64_t>{7, 9}));
  EXPECT_EQ(files.deleted, (std::vector<std::string>{"step-000009.webp"}));
  EXPECT_EQ(files.released, (std::vector<std::string>{"http://qmframe.localhost/f9"}));
}

// -------------------------------------------------------- text steps

TEST(TextSteps, AreAddedAtTheirPlaceUpToTwentyAfterOneStep) {
  auto draft = fixture();
  ASSERT_TRUE(add_draft_text_step(draft, 0, 99, 40, {"New", std::nullopt, std::nullopt, {}}).ok());
  EXPECT_EQ(text_seqs(draft.steps[0]), (std::vector<std::uint64_t>{10, 11, 40}));
  ASSERT_TRUE(add_draft_text_step(draft, 0, 1, 41, {"Between", std::nullopt, std::nullopt, {}}).ok());
  EXPECT_EQ(text_seqs(draft.steps[0]), (std::vector<std::uint64_t>{10, 41, 11, 40}));
  for (std::uint64_t s = 42; draft.steps[0].after.size() < 20; ++s)
    ASSERT_TRUE(add_draft_text_step(draft, 0, 99, s, {"More", std::nullopt, std::nullopt, {}}).ok());

  const auto before = draft;
  struct Case {
    const char* what;
    std::uint64_t index;
    TextEdit edit;
    EditRefusal refusal;
  };
  for (const Case& c : {
           Case{"the twenty-first", 0, {"One more", std::nullopt, std::nullopt, {}}, EditRefusal::tooMany},
           Case{"no such step", 4, {"T", std::nullopt, std::nullopt, {}}, EditRefusal::noSuchStep},
           Case{"a blank title before a missing step", 4, {"  ", std::nullopt, std::nullopt, {}},
                EditRefusal::noTitle},
           Case{"a refused link before a full list", 0, {"T", std::nullopt, Link{"x", "ftp://a"}, {}},
                EditRefusal::linkNotAllowed},
       }) {
    EXPECT_EQ(add_draft_text_step(draft, c.index, 0, 99, c.edit).error(), c.refusal) << c.what;
    EXPECT_EQ(draft, before) << c.what;
  }
}

TEST(TextSteps, AreEditedAndRemovedBySeqAcrossAllSteps) {
  auto draft = fixture();
  draft.steps[2].after[0].uid = "kept-uid";
  ASSERT_TRUE(edit_draft_text_step(draft, 12, {"Renamed", "  More  words ", Link{"", "https://x.example"},
                                               {{NoteKind::tip, " "}, {NoteKind::warning, "w"}}})
                  .ok());
  const TextStep& edited = draft.steps[2].after[0];
  EXPECT_EQ(edited.seq, 12u);
  EXPECT_EQ(edited.uid, "kept-uid");
  EXPECT_EQ(edited.title, "Renamed");
  EXPECT_EQ(edited.description, "More words");
  EXPECT_EQ(edited.link, (Link{"https://x.example", "https://x.example"}));
  EXPECT_EQ(edited.notes, (std::vector<Note>{{NoteKind::warning, "w"}}));

  ASSERT_TRUE(remove_draft_text_step(draft, 11).ok());
  EXPECT_EQ(text_seqs(draft.steps[0]), (std::vector<std::uint64_t>{10}));
  EXPECT_EQ(draft.removed, (std::vector<std::uint64_t>{7, 11}));

  const auto before = draft;
  // A recorded step's seq and a removed one are no text step's.
  EXPECT_EQ(edit_draft_text_step(draft, 2, {"T", std::nullopt, std::nullopt, {}}).error(), EditRefusal::noSuchStep);
  EXPECT_EQ(remove_draft_text_step(draft, 2).error(), EditRefusal::noSuchStep);
  EXPECT_EQ(remove_draft_text_step(draft, 11).error(), EditRefusal::noSuchStep);
  EXPECT_EQ(edit_draft_text_step(draft, 10, {"", std::nullopt, std::nullopt, {}}).error(), EditRefusal::noTitle);
  EXPECT_EQ(draft, before);
}

// ------------------------------------------------- notes, annotations

TEST(NotesAndAnnotations, AreCountedBeforeTheStepIsLookedForAndStoredCleaned) {
  auto draft = fixture();
  const auto before = draft;
  const std::vector<Note> nine(9, Note{NoteKind::tip, "n"});
  EXPECT_EQ(set_draft_notes(draft, 4, nine).error(), EditRefusal::tooMany);
  EXPECT_EQ(set_draft_notes(draft, 4, {}).error(), EditRefusal::noSuchStep);
  const std::vector<recorder::records::Annotation> many(51, Callout{"c", 0, 1, 1, ""});
  EXPECT_EQ(set_draft_annotations(draft, 4, many).error(), EditRefusal::tooMany);
  EXPECT_EQ(set_draft_annotations(draft, 4, {}).error(), EditRefusal::noSuchStep);
  EXPECT_EQ(draft, before);

  std::vector<Note> eight(8, Note{NoteKind::tip, "n"});
  eight[0].text = eight[3].text = eight[7].text = " ";
  ASSERT_TRUE(set_draft_notes(draft, 0, eight).ok());
  EXPECT_EQ(draft.steps[0].notes.size(), 5u);

  ASSERT_TRUE(set_draft_annotations(draft, 1,
                                    {Callout{"a", 7, 1, 1, ""}, Rectangle{"r", 10, 10, 0, 5, ""},
                                     Callout{"a", 7, 2, 2, ""}})
                  .ok());
  const auto& kept = draft.steps[1].annotations;
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(std::get<Callout>(kept[0]).number, 1u);
  EXPECT_EQ(std::get<Callout>(kept[1]).number, 2u);
  EXPECT_EQ(std::get<Callout>(kept[0]).id, "a");
  EXPECT_NE(std::get<Callout>(kept[1]).id, "a");
}

}  // namespace draft_edits_test
