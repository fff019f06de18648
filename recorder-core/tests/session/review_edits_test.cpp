#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../storage/support.hpp"
#include "fixture.hpp"
#include "json/parse.hpp"
#include "recorder/records/manifest/frame_names.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "recorder/session/review/search.hpp"

namespace session_test {
namespace review_edits_test {

using recorder::review::EditRefusal;
using FileCall = platform::system::FileCall;
using recorder::review::Cover;
using recorder::review::Reshape;
using recorder::review::Uncover;
using storage_test::put;
using storage_test::slurp;

std::string picture(std::uint8_t shade) {
  std::vector<std::uint8_t> rgba(80 * 60 * 4, shade);
  for (std::size_t at = 3; at < rgba.size(); at += 4) rgba[at] = 255;
  return recorder::tables::encode_webp_at(rgba, 80, 60, 90).value();
}

class ReviewEditsTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    set_free(std::uint64_t{1} << 40);
  }
  // A running recording with steps 0 to n - 1, each with a four-byte frame.
  void recording_with_steps(std::uint64_t n) {
    ASSERT_TRUE(std::holds_alternative<recorder::manifest::Started>(start()));
    std::lock_guard lock(engine.session_lock());
    for (std::uint64_t seq = 0; seq < n; ++seq) record().live.recorded_steps.push_back(step_with_frame(seq, seq));
    record().live.next_seq = n;
    flags.bytes_total.store(4 * n);
  }
  // A stopped recording in review whose steps show real 80 x 60 pictures,
  // step 0 dark and the others light.
  void review_with_pictures(std::uint64_t n) {
    recording_with_steps(n);
    {
      std::lock_guard lock(engine.session_lock());
      for (auto& step : record().live.recorded_steps) {
        put(step.framePath, picture(step.seq == 0 ? 40 : 210));
        step.pixelWidth = 80;
        step.pixelHeight = 60;
        step.redactions = std::vector<recorder::records::Mark>{};
      }
    }
    ASSERT_FALSE(engine.finish_session({}));
    ASSERT_TRUE(record().draft);
  }
  std::string url_of(std::size_t index) { return record().draft->steps[index].frame; }
  // Step 1 retaken: a new step 9 shows in its place until it is kept.
  void recaptured() {
    std::lock_guard lock(engine.session_lock());
    RecordedStep taken;
    taken.seq = 9;
    taken.wording.title = "Retaken";
    taken.frame = "http://qmframe.localhost/f9";
    taken.framePath = record().folder->dir / recorder::storage::plain_frame_name(9);
    put(taken.framePath, "new picture");
    auto old = replace_recaptured_step(*record().draft, 1, taken);
    ASSERT_TRUE(old);
    record().pending_recapture = std::move(*old);
    record().recaptured_seq = 9;
  }
  std::vector<std::uint64_t> seqs_of(const std::vector<recorder::storage::DraftStep>& steps) {
    std::vector<std::uint64_t> out;
    for (const auto& step : steps) out.push_back(step.seq);
    return out;
  }
};

TEST_F(ReviewEditsTest, RemovingAStepWhileRecordingDeletesItsFrameOnce) {
  recording_with_steps(3);
  const auto frame = record().live.recorded_steps[1].framePath;
  auto removed = engine.remove_recorded_step(1);
  ASSERT_TRUE(removed);
  EXPECT_EQ(seqs_of(removed.value()), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(removed.value()[1].index, 1u);
  EXPECT_FALSE(fs::exists(frame));
  EXPECT_EQ(flags.bytes_total.load(), 8u);
  EXPECT_EQ(record().live.removed_while_recording, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(neighbours->count_of("release http://qmframe.localhost/f1"), 1u);
  EXPECT_EQ(engine.remove_recorded_step(1).error(), EditRefusal::noSuchStep);
  EXPECT_EQ(record().live.removed_while_recording.size(), 1u);
  // The body neither announces nor saves: its command does.
  EXPECT_TRUE(neighbours->events_named("session://step").empty());
}

TEST_F(ReviewEditsTest, TheManifestCountsRemovedStepsAsCaptured) {
  recording_with_steps(5);
  ASSERT_TRUE(engine.remove_recorded_step(1));
  ASSERT_TRUE(engine.remove_recorded_step(2));
  ASSERT_FALSE(engine.finish_session({}));
  auto manifest = json::parse_tree(slurp(record().folder->dir / "manifest.json"));
  ASSERT_TRUE(manifest.ok());
  EXPECT_EQ((*manifest)["steps"].size(), 3u);
  EXPECT_EQ((*manifest)["recording"]["accounting"]["captured"], json::Value(5)) << manifest->dump();
}

TEST_F(ReviewEditsTest, AFrameThatCannotBeDeletedKeepsItsStep) {
  recording_with_steps(2);
  files->fail(FileCall::remove, EACCES, "step-000001");
  EXPECT_EQ(engine.remove_recorded_step(1).error(), EditRefusal::frameNotDeleted);
  EXPECT_EQ(record().live.recorded_steps.size(), 2u);
  EXPECT_EQ(flags.bytes_total.load(), 8u);
  EXPECT_TRUE(record().live.removed_while_recording.empty());
}

TEST_F(ReviewEditsTest, TheByteTotalNeverFallsBelowNothingWhileTheIntakeAdds) {
  recording_with_steps(1);
  flags.bytes_total.store(2);
  std::atomic<bool> go{false};
  std::thread intake([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 1000; ++i) flags.bytes_total.fetch_add(1);
  });
  go.store(true);
  ASSERT_TRUE(engine.remove_recorded_step(0));
  intake.join();
  // 2 - 4 is floored at 0; at most the two bytes before the additions go.
  EXPECT_GE(flags.bytes_total.load(), 998u);
  EXPECT_LE(flags.bytes_total.load(), 1000u);
}

TEST_F(ReviewEditsTest, RemovingWhileRecordingIsRefusedOutsideARecording) {
  EXPECT_EQ(engine.remove_recorded_step(0).error(), EditRefusal::nothingToEdit);
  recording_with_steps(1);
  ASSERT_FALSE(engine.finish_session({}));
  EXPECT_EQ(engine.remove_recorded_step(0).error(), EditRefusal::nothingToEdit);
  EXPECT_EQ(record().draft->steps.size(), 1u);
}

// ------------------------------------------------------------ recaptures

TEST_F(ReviewEditsTest, UndoingARecapturePutsTheOldStepBackAndDeletesTheNewPicture) {
  review_with_pictures(2);
  const auto old = record().draft->steps[1];
  recaptured();
  auto undone = engine.undo_recapture_in_session();
  ASSERT_TRUE(undone);
  EXPECT_EQ(seqs_of(undone.value()), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(undone.value()[1].frame, old.frame);
  EXPECT_EQ(record().draft->steps[1], old);
  EXPECT_FALSE(fs::exists(record().folder->dir / "step-000009.webp"));
  EXPECT_TRUE(fs::exists(old.framePath));
  EXPECT_EQ(record().draft->removed, (std::vector<std::uint64_t>{9}));
  EXPECT_FALSE(record().pending_recapture);
  EXPECT_EQ(engine.undo_recapture_in_session().error(), EditRefusal::nothingToEdit);
}

TEST_F(ReviewEditsTest, KeepingCommitsTheNewPictureSoNothingIsLeftToUndo) {
  review_with_pictures(2);
  const auto old = record().draft->steps[1];
  recaptured();
  auto kept = engine.keep_recapture_in_session();
  ASSERT_TRUE(kept);
  EXPECT_EQ(seqs_of(kept.value()), (std::vector<std::uint64_t>{0, 9}));
  EXPECT_FALSE(fs::exists(old.framePath));
  EXPECT_EQ(record().draft->removed, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(engine.undo_recapture_in_session().error(), EditRefusal::nothingToEdit);
}

TEST_F(ReviewEditsTest, AnUndoThatCannotDeleteTheNewPictureLeavesTheRecapturePending) {
  review_with_pictures(2);
  recaptured();
  const auto draft = record().draft;
  files->fail(FileCall::remove, EACCES, "step-000009");
  EXPECT_EQ(engine.undo_recapture_in_session().error(), EditRefusal::frameNotDeleted);
  EXPECT_EQ(record().draft, draft);
  ASSERT_TRUE(record().pending_recapture);
  EXPECT_EQ(record().pending_recapture->seq, 1u);
}

// ------------------------------------------------------------ covers

TEST_F(ReviewEditsTest, ACoverWritesTheNextVariantAndDeletesTheOneBeforeOnceTheManifestNamesIt) {
  review_with_pictures(2);
  const auto url = url_of(0);
  auto first = engine.apply_cover_edit(Cover{url, {10, 10, 40, 30}});
  ASSERT_TRUE(first) << recorder::review::name_of(first.error());
  EXPECT_FALSE(first.value().view);
  const auto one = record().draft->steps[0].framePath;
  EXPECT_EQ(one.filename(), recorder::manifest::covered_frame_name("step-000000.webp", 1));
  EXPECT_NE(first.value().steps[0].frame, url);
  EXPECT_NE(slurp(record().folder->dir / "manifest.json").find(one.filename().string()), std::string::npos);
  EXPECT_EQ(flags.bytes_total.load(), recorder::storage::frame_bytes_on_disk(*record().folder));

  auto second = engine.apply_cover_edit(Reshape{url_of(0), 0, {20, 20, 30, 30}});
  ASSERT_TRUE(second);
  EXPECT_EQ(record().draft->steps[0].framePath.filename(),
            recorder::manifest::covered_frame_name("step-000000.webp", 2));
  EXPECT_FALSE(fs::exists(one));

  // A failed write keeps the picture the manifest on disk still names.
  const auto two = record().draft->steps[0].framePath;
  engine.set_manifest_writer_for_tests([](const recorder::manifest::Manifest&, const json::Value*) -> std::string {
    throw std::runtime_error("no manifest");
  });
  auto third = engine.apply_cover_edit(Cover{url_of(0), {50, 50, 10, 10}});
  ASSERT_TRUE(third);
  ASSERT_TRUE(third.value().view);
  EXPECT_EQ((*third.value().view)["unsaved"], true);
  EXPECT_TRUE(record().unsaved);
  EXPECT_TRUE(fs::exists(two));

  // Without boxes the step shows its plain picture again.
  engine.set_manifest_writer_for_tests(nullptr);
  ASSERT_TRUE(engine.apply_cover_edit(Uncover{url_of(0), 1}));
  ASSERT_TRUE(engine.apply_cover_edit(Uncover{url_of(0), 0}));
  EXPECT_EQ(record().draft->steps[0].framePath.filename(), "step-000000.webp");
  EXPECT_FALSE(record().unsaved);
}

TEST_F(ReviewEditsTest, CoverEditsAreRefusedInTheirOrder) {
  review_with_pictures(1);
  const auto url = url_of(0);
  EXPECT_EQ(engine.apply_cover_edit(Cover{"http://qmframe.localhost/none", {1, 1, 5, 5}}).error(),
            EditRefusal::noSuchStep);
  EXPECT_EQ(engine.apply_cover_edit(Cover{url, {10, 10, 0, 20}}).error(), EditRefusal::noSuchBox);
  EXPECT_EQ(engine.apply_cover_edit(Uncover{url, 0}).error(), EditRefusal::noSuchBox);
  {
    std::lock_guard lock(engine.session_lock());
    auto& marks = *record().draft->steps[0].redactions;
    for (std::uint32_t i = 0; i < 64; ++i) marks.push_back({recorder::records::MarkKind::byHand, i, 0, 1, 1});
  }
  EXPECT_EQ(engine.apply_cover_edit(Uncover{url, 64}).error(), EditRefusal::noSuchBox);
  EXPECT_EQ(engine.apply_cover_edit(Cover{url, {10, 10, 5, 5}}).error(), EditRefusal::tooManyBoxes);
  EXPECT_EQ(record().draft->steps[0].framePath.filename(), "step-000000.webp");
}

TEST_F(ReviewEditsTest, EditsAreRefusedWhileASaveIsUnderWayOrAnAttemptIsArmed) {
  review_with_pictures(2);
  recaptured();
  record().saving_mark = true;
  EXPECT_EQ(engine.apply_cover_edit(Cover{url_of(0), {10, 10, 5, 5}}).error(), EditRefusal::uploaded);
  EXPECT_EQ(engine.find_text_everywhere_in_session(url_of(0), 0, {}).error(), EditRefusal::uploaded);
  EXPECT_EQ(engine.undo_recapture_in_session().error(), EditRefusal::uploaded);
  EXPECT_EQ(engine.keep_recapture_in_session().error(), EditRefusal::uploaded);
  record().saving_mark = false;
  record().upload.guideId = "on-the-server";
  EXPECT_EQ(engine.apply_cover_edit(Cover{url_of(0), {10, 10, 5, 5}}).error(), EditRefusal::uploaded);
  record().upload.guideId.reset();
  record().armed_request = ArmedRequest{};
  EXPECT_EQ(engine.apply_cover_edit(Cover{url_of(0), {10, 10, 5, 5}}).error(), EditRefusal::nothingToEdit);
  EXPECT_EQ(engine.undo_recapture_in_session().error(), EditRefusal::nothingToEdit);
  // None of them settled the recapture.
  EXPECT_TRUE(record().pending_recapture);
}

// ------------------------------------------------------------ text search

// Reads "secret" at the top left of the dark picture, and on the light ones
// when `everywhere` is set; `blank` reads nothing anywhere.
struct ScriptedReader {
  bool everywhere = false;
  bool blank = false;
  recorder::capture::ocr::OcrAnswer operator()(const recorder::capture::ocr::FrameView& frame,
                                               const recorder::capture::ocr::LineScanner& scanner) const {
    using namespace recorder::capture::ocr;
    std::vector<RecognizedLine> lines;
    const bool dark = !frame.pixels.empty() && frame.pixels[0] < 128;
    if (blank || (!dark && !everywhere)) return lines;
    RecognizedLine line;
    line.text = "secret";
    line.box = {10, 8, 20, 10};
    line.tile = {0, 0, 80, 60};
    for (std::size_t i = 0; i < scanner(line.text).size(); ++i) line.span_boxes.push_back({true, 10, 8, 20, 10});
    lines.push_back(std::move(line));
    return lines;
  }
};

TEST_F(ReviewEditsTest, TheTextSearchTellsNoTextFromTextFoundNowhere) {
  review_with_pictures(2);
  ASSERT_TRUE(engine.apply_cover_edit(Cover{url_of(0), {5, 5, 50, 30}}));
  EXPECT_EQ(engine.find_text_everywhere_in_session(url_of(0), 1, ScriptedReader{}).error(), EditRefusal::noSuchBox);
  EXPECT_EQ(engine.find_text_everywhere_in_session("http://qmframe.localhost/x", 0, ScriptedReader{}).error(),
            EditRefusal::noSuchStep);
  EXPECT_EQ(engine.find_text_everywhere_in_session(url_of(0), 0, ScriptedReader{false, true}).error(),
            EditRefusal::noText);
  auto nowhere = engine.find_text_everywhere_in_session(url_of(0), 0, ScriptedReader{});
  ASSERT_TRUE(nowhere);
  EXPECT_TRUE(nowhere.value().empty());
  auto found = engine.find_text_everywhere_in_session(url_of(0), 0, ScriptedReader{true});
  ASSERT_TRUE(found);
  ASSERT_EQ(found.value().size(), 1u);
  EXPECT_EQ(found.value()[0].seq, 1u);
  // The search changes nothing.
  EXPECT_EQ(record().draft->steps[1].redactions->size(), 0u);
}

}  // namespace review_edits_test
}  // namespace session_test
