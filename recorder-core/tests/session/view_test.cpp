#include <gtest/gtest.h>

#include "fixture.hpp"
#include "recorder/records/manifest/answers.hpp"
#include "testkit/case_name.hpp"

namespace session_test {
namespace view_test {

recorder::storage::DraftStep draft_step(std::uint64_t seq, std::vector<std::uint64_t> texts = {}) {
  recorder::storage::DraftStep step;
  step.seq = seq;
  for (auto t : texts) {
    recorder::records::TextStep text;
    text.seq = t;
    text.title = "Text " + std::to_string(t);
    step.after.push_back(text);
  }
  return step;
}

TEST_F(SessionTest, FreshProcessViewIsWrittenByteForByte) {
  EXPECT_EQ(recorder::manifest::message_json(engine.current_session_view()),
            R"({"state":{"phase":"idle"},"droppedClicks":0,"droppedBy":{"behind":0,"noScreenshot":0,)"
            R"("notRedacted":0,"redactionBehind":0,"notSaved":0,"afterStop":0,"notAllowed":0,"asAdministrator":0},)"
            R"("ignoredClicks":0,"folder":null,"bytes":0,"endedBecause":null,"damaged":null,"unsaved":false,)"
            R"("removedWhileRecording":0,"waitingForMacos":false,"editing":false,"recapturing":null,)"
            R"("adding":false,"armed":false,"recaptured":null,"place":null,"finishing":null})");
}

struct PlaceCase {
  std::string what;
  std::vector<recorder::storage::DraftStep> steps;
  ArmedRequest request;
  std::optional<recorder::manifest::Place> place;
};

ArmedRequest request_of(ArmedKind kind, std::uint64_t anchor = 0, std::uint64_t offset = 0,
                        std::optional<std::uint64_t> text = std::nullopt) {
  ArmedRequest r;
  r.kind = kind;
  r.anchor_seq = anchor;
  r.offset = offset;
  if (text) {
    r.text_step_anchor = true;
    r.text_step_id = *text;
  }
  return r;
}

class PlaceTest : public SessionTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(PlaceTest, PlacesTheArmedStepAmongTheDraftsEntries) {
  const auto& c = GetParam();
  record().live.phase = SessionPhase::stopped;
  record().draft = ReviewDraft{"/nowhere", c.steps, {}};
  record().armed_request = c.request;
  EXPECT_EQ(engine.current_session_view().place, c.place);
}

INSTANTIATE_TEST_SUITE_P(
    Places, PlaceTest,
    ::testing::Values(
        PlaceCase{"recapture of the second step after one with a text step",
                  {draft_step(1, {2}), draft_step(3)}, request_of(ArmedKind::recapture, 3), {{3, 3}}},
        PlaceCase{"recapture of a step that is gone", {draft_step(1)}, request_of(ArmedKind::recapture, 9), {}},
        PlaceCase{"add after a step caps the offset at its text steps",
                  {draft_step(1, {2}), draft_step(3)}, request_of(ArmedKind::afterStep, 1, 5), {{3, 4}}},
        PlaceCase{"add at the start of an empty draft", {}, request_of(ArmedKind::atStart), {{1, 1}}},
        PlaceCase{"add after a step of an empty draft", {}, request_of(ArmedKind::afterStep, 1), {}},
        PlaceCase{"picture for the second text step of a step",
                  {draft_step(1), draft_step(2, {3, 4})}, request_of(ArmedKind::afterStep, 2, 1, 4), {{4, 4}}},
        PlaceCase{"picture for a text step that is gone", {draft_step(1, {2})},
                  request_of(ArmedKind::afterStep, 1, 0, 7), {}}),
    testkit::named_by_what);

TEST_F(SessionTest, StepCountFollowsTheDraftWhileOneStepIsRecordedIntoIt) {
  record().live.phase = SessionPhase::recording;
  record().draft = ReviewDraft{"/nowhere", {draft_step(1), draft_step(2), draft_step(3), draft_step(4)}, {}};
  record().live.recorded_steps.resize(6);
  record().armed_request = request_of(ArmedKind::atStart);
  auto view = engine.current_session_view();
  EXPECT_EQ(std::get<recorder::manifest::RecordingPhase>(view.state).stepCount, 4u);
  EXPECT_TRUE(view.adding);
  EXPECT_FALSE(view.armed);
  record().armed_request.reset();
  view = engine.current_session_view();
  EXPECT_EQ(std::get<recorder::manifest::RecordingPhase>(view.state).stepCount, 6u);
}

TEST_F(SessionTest, EditingIsAttachedOnlyForTheFolderNamedByteForByte) {
  auto created = recorder::storage::create_recording_folder(temp.path());
  ASSERT_TRUE(created);
  const auto name = created->dir.filename().string();
  record().folder = std::move(*created);
  record().live.phase = SessionPhase::stopped;
  std::string upper = name;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_NE(upper, name);
  EXPECT_FALSE(engine.emit_editing_state({}, upper));
  EXPECT_TRUE(engine.emit_editing_state({}, name));
  EXPECT_TRUE(engine.current_session_view().editing);
  EXPECT_TRUE(flags.changes_mark.load());
  EXPECT_EQ(neighbours->events_named("session://state").size(), 1u);
}

}  // namespace view_test
}  // namespace session_test
