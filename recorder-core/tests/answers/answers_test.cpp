// The pages' small answers, payloads and names, as golden texts.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "json/read.hpp"
#include "recorder/capture/answers/targets.hpp"
#include "recorder/program/runs_service.hpp"
#include "recorder/records/manifest/answers.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/session/answers/page_answers.hpp"
#include "recorder/session/answers/run_card.hpp"
#include "recorder/session/answers/shortcuts.hpp"
#include "recorder/system/system_record.hpp"
#include "testkit/read_cases.hpp"

namespace recorder::answers {
namespace answers_answers_test {

using records::Mark;
using records::MarkKind;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

RunCard problem_card() {
  RunCard card;
  card.phase = RunPhase::problem;
  card.guide = "Send an invoice";
  card.steps = 7;
  card.target = Rect{10, 20, kNaN, 40};
  card.shotClick = std::array<double, 2>{12.5, 40};
  return card;
}

CurrentTarget app_not_open() {
  CurrentTarget target;
  target.kind = TargetKind::app;
  target.name = "Editor";
  target.displays = 2;
  target.app = "Editor";
  target.unready = target_problem_text(TargetProblem::appNotOpen);
  return target;
}

TEST(PageForms, GoldenTexts) {
  session::ShortcutStates shortcuts{{"Ctrl+Shift+R", true}, {"Ctrl+Shift+P", false}};
  RecordingTargets targets;
  targets.displays = {DisplayEntry{1, "Built-in", std::nullopt, Rect{0, 0, 1920, 1080}}};
  targets.apps = {AppEntry{-1, "Editor", "http://qmframe.localhost/icon/1"}};

  system::StepEnvironment only_language;
  only_language.language = "de-DE";
  system::StepEnvironment full{system::EnvironmentOs{"windows", std::nullopt}, system::WindowSize{1280, 720},
                               system::Theme::dark, "de-DE"};
  manifest::System unknown_theme{"windows", "11 23H2", std::nullopt, "de-DE"};

  const manifest::FrameView covered{"u", 1920, 1080, 1.5,
                                    std::vector<Mark>{Mark{MarkKind::email, 0, 0, 9, 9},
                                                      Mark{MarkKind::byHand, 96, 54, 192, 108},
                                                      Mark{MarkKind::card, 1, 1, 2, 2}}};
  const manifest::FrameView uncovered{"u", 1920, 1080, 1,
                                      std::vector<Mark>{Mark{MarkKind::email, 0, 0, 9, 9},
                                                        Mark{MarkKind::card, 1, 1, 2, 2}}};

  const std::string unready = words::look_up_word("capture.appNotOpen", words::process_language());

  struct Row {
    const char* what;
    std::string text;
    std::string golden;
  };
  const Row rows[] = {
      {"no run", write_run_card_json(std::nullopt), "null"},
      {"a run between steps, in its problem view", write_run_card_json(problem_card()),
       R"({"phase":"problem","guide":"Send an invoice","step":null,"steps":7,"title":null,"description":null,)"
       R"("app":null,"typing":false,"back":false,"paused":false,"shot":null,"problem":null,)"
       R"("target":{"x":10.0,"y":20.0,"width":null,"height":40.0},"menu":null,"area":null,"already":false,)"
       R"("appIcon":null,"lookAlikes":[],"picking":false,"shotRect":null,"shotClick":[12.5,40.0],"reveal":null,)"
       R"("keys":[],"keysHeld":[],"keysDone":false,"window":null})"},
      {"an app target whose app is not open", write_current_target_json(app_not_open()),
       R"({"kind":"app","name":"Editor","sub":null,"displays":2,"display":null,"app":"Editor","pid":null,)"
       R"("window":null,"icon":null,"unready":")" + unready + R"(","screenOnly":false})"},
      {"no window to offer", write_recording_targets_json(targets),
       R"({"displays":[{"key":1,"name":"Built-in","sub":null,"place":{"x":0.0,"y":0.0,"width":1920.0,)"
       R"("height":1080.0}}],"apps":[{"pid":-1,"name":"Editor","icon":"http://qmframe.localhost/icon/1"}],)"
       R"("windows":[]})"},
      {"a window without a title", message_json(WindowEntry{4, 12, "Editor", std::nullopt}),
       R"({"id":4,"pid":12,"app":"Editor","title":null})"},
      {"a chosen app without a bundle", json::message_text(build_chosen_app(ChosenApp{std::nullopt, "Editor"})),
       R"({"name":"Editor"})"},
      {"a chosen app with one", json::message_text(build_chosen_app(ChosenApp{"C:\\Apps\\e.exe", "Editor"})),
       R"({"bundle":"C:\\Apps\\e.exe","name":"Editor"})"},
      {"a chosen display", json::message_text(build_chosen_display(ChosenDisplay{"\\\\.\\DISPLAY1"})),
       R"({"identity":"\\\\.\\DISPLAY1"})"},
      {"shortcut states, record first", write_shortcut_states_json(shortcuts),
       R"({"record":{"keys":"Ctrl+Shift+R","registered":true},"pause":{"keys":"Ctrl+Shift+P","registered":false}})"},
      {"a bare refusal", shortcut_refusal_name(session::ShortcutRefusal::theOtherOne), R"("theOtherOne")"},
      {"a bare start answer", enum_answer_json(runs::RunStart::gone), R"("gone")"},
      {"a help view without an app or a reply address",
       message_json(HelpView{std::nullopt, FeedbackSender{SenderAvailability::notConnected, std::nullopt, true},
                             "help@example.org", "Quellmark Vorsel 1.5.1, Windows, German"}),
       R"({"app":null,"sender":{"availability":"notConnected","replyTo":null,"asksReplyTo":true},)"
       R"("supportEmail":"help@example.org","details":"Quellmark Vorsel 1.5.1, Windows, German"})"},
      {"a help view of this recorder",
       message_json(HelpView{FamilyApp::vorsel, FeedbackSender{SenderAvailability::ready, "a@b.c", false}, "s", "d"}),
       R"({"app":"vorsel","sender":{"availability":"ready","replyTo":"a@b.c","asksReplyTo":false},)"
       R"("supportEmail":"s","details":"d"})"},
      {"no never-recorded apps", message_json(AppListView{}), R"({"apps":[]})"},
      {"a never-recorded app without an icon", message_json(AppListView{{AppListEntry{"x.exe", "X", std::nullopt}}}),
       R"({"apps":[{"bundle":"x.exe","name":"X","icon":null}]})"},
      {"review at no step", message_json(ReviewAt{}), R"({"at":null})"},
      {"review at step 3", message_json(ReviewAt{3}), R"({"at":3})"},
      {"countdown", message_json(Countdown{3000}), R"({"ms":3000})"},
      {"steps panel", message_json(StepsPanelState{true}), R"({"open":true})"},
      {"quit and reopen", message_json(PaneCard{"Accessibility", PaneMoment::quitAndReopen}),
       R"({"name":"Accessibility","moment":"quitAndReopen"})"},
      {"the switch moment", message_json(PaneCard{"a", PaneMoment::switchOn}), R"({"name":"a","moment":"switch"})"},
      {"hand-drawn boxes only", manifest::message_json(covered),
       R"({"url":"u","pixelWidth":1920,"pixelHeight":1080,"scale":1.5,)"
       R"("boxes":[{"x":5.0,"y":5.0,"width":10.0,"height":10.0}]})"},
      {"no hand-drawn box", manifest::message_json(uncovered),
       R"({"url":"u","pixelWidth":1920,"pixelHeight":1080,"scale":1.0,"boxes":[]})"},
      {"a system of unknown theme", manifest::message_json(unknown_theme),
       R"({"os":"windows","osVersion":"11 23H2","theme":null,"language":"de-DE"})"},
      {"a step environment with only a language", system::step_environment_json(only_language),
       R"({"language":"de-DE"})"},
      {"a step environment without an os version", system::step_environment_json(full),
       R"({"os":{"name":"windows"},"window":{"width":1280,"height":720},"theme":"dark","language":"de-DE"})"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.text, row.golden) << row.what;

  EXPECT_EQ(json::message_text(system::build_step_environment<json::Value>(
                system::StepEnvironment{system::EnvironmentOs{"windows", "10"}, std::nullopt, std::nullopt,
                                        std::nullopt})),
            R"({"os":{"name":"windows","version":"10"}})");
}

TEST(PageForms, EveryCardMemberIsWrittenWhenSet) {
  RunCard card = problem_card();
  card.phase = RunPhase::showing;
  card.step = 3;
  card.problem = RunProblem::recordedElsewhere;
  card.area = CardArea{800, 600, 1, 2, 3, 4};
  card.lookAlikes = {Rect{1, 2, 3, 4}, Rect{5, 6, 7, 8}};
  card.shotRect = PctRect{0.5, 1, 2, 3};
  card.reveal = "";
  card.keys = {"Ctrl", "S"};
  card.keysHeld = {"Ctrl"};
  const std::string text = write_run_card_json(card);
  for (const char* part : {R"({"phase":"showing",)", R"("step":3,"steps":7,)", R"("problem":"recordedElsewhere",)",
                           R"("area":{"width":800.0,"height":600.0,"top":1.0,"bottom":2.0,"left":3.0,"right":4.0},)",
                           R"("lookAlikes":[{"x":1.0,"y":2.0,"width":3.0,"height":4.0},{"x":5.0,)",
                           R"("shotRect":{"x":0.5,"y":1.0,"width":2.0,"height":3.0},)", R"("reveal":"",)",
                           R"("keys":["Ctrl","S"],"keysHeld":["Ctrl"],"keysDone":false,"window":null})"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  // 64 bits for the step numbers.
  card.step = std::numeric_limits<std::uint64_t>::max();
  EXPECT_NE(write_run_card_json(card).find(R"("step":18446744073709551615,)"), std::string::npos);
}

TEST(PageForms, TargetTextsAreKeptFromTheirFirstUse) {
  const std::string* first = &target_problem_text(TargetProblem::windowClosed);
  EXPECT_EQ(*first, words::look_up_word("capture.windowClosed", words::process_language()));
  EXPECT_EQ(&target_problem_text(TargetProblem::windowClosed), first);
  EXPECT_EQ(run_in_the_way_text(), words::look_up_word("capture.runInTheWay", words::process_language()));
  EXPECT_NE(target_problem_text(TargetProblem::displayNotConnected), target_problem_text(TargetProblem::noApp));
  EXPECT_NE(target_problem_text(TargetProblem::noWindow), "capture.noWindow");
}

TEST(PageForms, NamesInDeclaredOrder) {
  EXPECT_EQ(name_of(UpdatePhase::checkFailed), "checkFailed");
  EXPECT_EQ(name_of(UpdatePhase::upToDate), "upToDate");
  EXPECT_EQ(name_of(UpdateReason::notReplaced), "notReplaced");
  EXPECT_EQ(name_of(UpdateReason::recording), "recording");
  EXPECT_EQ(name_of(RunPhase::notFound), "notFound");
  EXPECT_EQ(name_of(RunPhase::problem), "problem");
  EXPECT_EQ(name_of(RunProblem::unreadable), "unreadable");
  EXPECT_EQ(name_of(FamilyApp::tavor), "tavor");
  EXPECT_EQ(name_of(SenderAvailability::unavailable), "unavailable");
}

TEST(PageForms, ChosenAppReadsBackWithoutItsBundle) {
  const std::string text = json::message_text(build_chosen_app(ChosenApp{std::nullopt, "Editor"}));
  auto read = json::read_text(text, capture::read_chosen_app);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, (ChosenApp{std::nullopt, "Editor"}));
}

TEST(PageForms, SystemThemeReadsOnlyByItsExactName) {
  auto light = json::read_text(R"({"os":"windows","osVersion":null,"theme":"light","language":null})",
                               manifest::read_system);
  ASSERT_TRUE(light.ok()) << light.error();
  EXPECT_EQ(light->theme, system::Theme::light);
  auto capital = json::read_text(R"({"os":"windows","osVersion":null,"theme":"Light","language":null})",
                                 manifest::read_system);
  ASSERT_FALSE(capital.ok());
  EXPECT_TRUE(capital.error().starts_with("unknown variant `Light`, expected `light` or `dark`")) << capital.error();
}

}  // namespace answers_answers_test
}  // namespace recorder::answers
