#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "json/read.hpp"
#include "recorder/records/manifest/answers.hpp"
#include "testkit/read_cases.hpp"

namespace recorder::manifest {
namespace manifest_answers_test {

using records::Mark;
using records::MarkKind;

CapturedStep captured() {
  CapturedStep step;
  step.index = 0;
  step.seq = 3;
  step.click = {10, 20};
  step.frame = FrameView{"http://qmframe.localhost/a/step-000003.webp", 1000, 500, 2, std::nullopt};
  step.clickX = 12.5;
  step.clickY = 50;
  step.zoom = false;
  step.capturedAtMs = 1700000000000;
  step.accessibilityGranted = true;
  step.title = "Click Save";
  return step;
}

constexpr char kCapturedKeys[] =
    R"({"index":0,"seq":3,"click":{"x":10.0,"y":20.0},"element":null,)"
    R"("frame":{"url":"http://qmframe.localhost/a/step-000003.webp","pixelWidth":1000,"pixelHeight":500,)"
    R"("scale":2.0,"boxes":[]},"clickX":12.5,"clickY":50.0,"targetRect":null,"zoomRegion":null,"zoom":false,)"
    R"("capturedAtMs":1700000000000,"accessibilityGranted":true,"action":"click","title":"Click Save",)"
    R"("description":null,"app":null)";

TEST(PageAnswers, CapturedAndDraftSteps) {
  EXPECT_EQ(message_json(captured()), std::string(kCapturedKeys) + "}");

  DraftStep draft;
  static_cast<CapturedStep&>(draft) = captured();
  EXPECT_EQ(message_json(draft), std::string(kCapturedKeys) +
                                     R"(,"nameOverride":null,"descriptionOverride":null,"notes":[],"after":[],)"
                                     R"("annotations":[]})");
  CapturedStep unread = captured();
  unread.textUnread = true;
  EXPECT_EQ(message_json(unread), std::string(kCapturedKeys) + R"(,"textUnread":true})");
  EXPECT_EQ(draft_step_list_json({}), "[]");
  DraftStep steps[] = {draft, draft};
  EXPECT_EQ(draft_step_list_json(steps), "[" + message_json(draft) + "," + message_json(draft) + "]");

  draft.element = ElementSummary{"button", "Save", records::Bounds{1, 2, 3, 4}};
  draft.clickX = std::numeric_limits<double>::quiet_NaN();
  draft.after = {records::TextStep{9, "Next", std::nullopt, std::nullopt, {}, std::nullopt}};
  draft.annotations = {records::Callout{"c1", 1, 5, 6, "Here"}};
  std::string text = message_json(draft);
  EXPECT_NE(text.find(R"("element":{"role":"button","name":"Save","bounds":{"x":1.0,"y":2.0,"width":3.0,"height":4.0}})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("clickX":null,)"), std::string::npos);
  EXPECT_NE(text.find(R"("after":[{"seq":9,"title":"Next","description":null,"link":null,"notes":[]}])"),
            std::string::npos);
  EXPECT_NE(text.find(R"("annotations":[{"type":"callout","id":"c1")"), std::string::npos);
}

TEST(PageAnswers, FrameBoxesAreHandCoversInPercent) {
  FrameView frame{"u", 1000, 500, 1,
                  std::vector<Mark>{Mark{MarkKind::email, 0, 0, 5, 5}, Mark{MarkKind::byHand, 100, 50, 200, 100}}};
  EXPECT_EQ(message_json(frame),
            R"({"url":"u","pixelWidth":1000,"pixelHeight":500,"scale":1.0,)"
            R"("boxes":[{"x":10.0,"y":10.0,"width":20.0,"height":20.0}]})");

  frame.pixelWidth = 0;
  auto boxes = frame_boxes(frame);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].x, 10000.0);
  EXPECT_EQ(boxes[0].width, 20000.0);
  EXPECT_EQ(boxes[0].y, 10.0);
  // Product first: 1 × 100 / 3 is not 1 × (100 / 3).
  frame = FrameView{"u", 3, 3, 1, std::vector<Mark>{Mark{MarkKind::byHand, 1, 1, 1, 1}}};
  EXPECT_EQ(frame_boxes(frame)[0].x, 100.0 / 3);
}

constexpr char kIdleRest[] =
    R"("droppedClicks":0,"droppedBy":{"behind":0,"noScreenshot":0,"notRedacted":0,"redactionBehind":0,)"
    R"("notSaved":0,"afterStop":0,"notAllowed":0,"asAdministrator":0},"ignoredClicks":0,"folder":null,"bytes":0,)"
    R"("endedBecause":null,"damaged":null,"unsaved":false,"removedWhileRecording":0,"waitingForMacos":false,)"
    R"("editing":false,"recapturing":null,"adding":false,"armed":false,"recaptured":null,"place":null,"finishing":null})";

TEST(PageAnswers, SessionViewInEachPhase) {
  SessionView view;
  EXPECT_EQ(message_json(view), std::string(R"({"state":{"phase":"idle"},)") + kIdleRest);

  view.state = RecordingPhase{1700000000000, 4, true};
  EXPECT_TRUE(message_json(view).starts_with(
      R"({"state":{"phase":"recording","startedAt":1700000000000,"stepCount":4,"paused":true},"droppedClicks":0,)"));

  view.state = StoppedPhase{4};
  view.droppedBy.behind = 1;
  view.folder = "/tmp/a";
  view.endedBecause = EndReason::fellBehind;
  view.damaged = ManifestFault::newer;
  view.recapturing = 3;
  view.place = Place{2, 5};
  view.finishing = Finishing{1, 3};
  std::string text = message_json(view);
  EXPECT_TRUE(text.starts_with(R"({"state":{"phase":"stopped","stepCount":4},"droppedClicks":0,)")) << text;
  for (const char* part : {R"("droppedBy":{"behind":1,)", R"("folder":"/tmp/a",)", R"("endedBecause":"fellBehind",)",
                           R"("damaged":"newer",)", R"("recapturing":3,)", R"("place":{"number":2,"total":5},)",
                           R"("finishing":{"left":1,"total":3}})"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

TEST(PageAnswers, StartAnswersReadinessAndFixedAnswers) {
  const std::string idle = std::string(R"({"state":{"phase":"idle"},)") + kIdleRest;
  EXPECT_EQ(message_json(StartAnswer{Started{}}), R"({"outcome":"started","session":)" + idle + "}");
  EXPECT_EQ(message_json(StartAnswer{NotReady{Readiness{ReadinessStatus::needsRestart, {}}}}),
            R"({"outcome":"notReady","readiness":{"status":"needsRestart"}})");
  EXPECT_EQ(message_json(StartAnswer{Refused{"a screenshot could not be saved"}}),
            R"({"outcome":"refused","message":"a screenshot could not be saved"})");
  EXPECT_EQ(message_json(StartAnswer{Declined{"m", SettingsLink{"Open", "privacy"}}}),
            R"({"outcome":"declined","message":"m","link":{"label":"Open","section":"privacy"}})");
  EXPECT_EQ(message_json(StartAnswer{Declined{"m", std::nullopt}}), R"({"outcome":"declined","message":"m","link":null})");

  EXPECT_EQ(message_json(Readiness{}), R"({"status":"ready"})");
  EXPECT_EQ(message_json(Readiness{ReadinessStatus::needsRegrant, {}}), R"({"status":"needsRegrant"})");
  EXPECT_EQ(message_json(Readiness{ReadinessStatus::blocked, {Grant::screenRecording, Grant::accessibility}}),
            R"({"status":"blocked","missing":["screenRecording","accessibility"]})");
  EXPECT_EQ(message_json(Readiness{ReadinessStatus::blocked, {}}), R"({"status":"blocked","missing":[]})");

  EXPECT_EQ(permission_state_json(), R"({"screen_recording":true,"accessibility":true})");
  EXPECT_EQ(shortcut_steps_json(false), R"({"on":false,"granted":true})");
  EXPECT_EQ(edit_problem_json(EditProblem::uploaded), R"("uploaded")");
  EXPECT_EQ(name_of(EditProblem::noTitle), "noTitle");

  EXPECT_EQ(message_json(SessionAnswer{}), R"({"session":)" + idle + R"(,"problem":null})");
  EXPECT_EQ(message_json(SessionAnswer{SessionView{}, "the recording's screenshots could not be deleted"}),
            R"({"session":)" + idle + R"(,"problem":"the recording's screenshots could not be deleted"})");

  EXPECT_EQ(message_json(DisplayPreview{7, "http://razezuv.localhost/b", std::nullopt}),
            R"({"display":7,"url":"http://razezuv.localhost/b","tile":null})");
  EXPECT_EQ(message_json(DisplayPreview{7, "b", "a"}), R"({"display":7,"url":"b","tile":"a"})");
  EXPECT_EQ(message_json(WindowPreview{4, "c"}), R"({"id":4,"url":"c"})");
}

TEST(PageAnswers, GrantReadsWithoutFallback) {
  auto grant = testkit::read_ok(R"("accessibility")", read_grant);
  ASSERT_TRUE(grant.ok());
  EXPECT_EQ(*grant, Grant::accessibility);
  auto tree = json::parse_tree(R"("camera")").value();
  auto refused = json::read_tree(tree, read_grant);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "unknown variant `camera`, expected `screenRecording` or `accessibility`");
}

}  // namespace manifest_answers_test
}  // namespace recorder::manifest
