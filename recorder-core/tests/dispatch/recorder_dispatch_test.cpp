#include "recorder/commands/dispatch/recorder_dispatch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "capture/owner_fakes.hpp"
#include "recorder/program/flags.hpp"
#include "recorder/program/runs_service.hpp"
#include "recorder/program/updates_service.hpp"
#include "testkit/testkit.hpp"

namespace dispatch_test {
namespace recorder_dispatch_test {

using platform::shell::Answer;
using platform::shell::Payload;
using recorder::dispatch::RecorderDispatcher;
using recorder::dispatch::Request;

json::Value j(const char* text) { return json::Value::parse(text); }

class RecorderDispatch : public ::testing::Test {
 protected:
  testkit::LoopThread loop;
  Calls calls;
  FakeSettings settings{calls};
  FakeSession session{calls};
  FakeWindows windows{calls};
  FakeReview review{calls};
  FakeCapture capture{calls};
  platform::Runtime runtime{platform::Runtime::Sizes{2, 4}};

  void SetUp() override {
    loop.on_loop([this] {
      for (const char* label : {"settings", "main", "home", "setup"}) {
        platform::shell::WindowSpec window_spec;
        window_spec.label = label;
        window_spec.url = std::string(label) + ".html";
        ASSERT_TRUE(shell().create_window(window_spec).ok());
      }
    });
    install({}, {});
  }

  platform::shell::HeadlessShell& shell() { return loop.shell(); }

  recorder::dispatch::Services fakes() {
    recorder::dispatch::Services s;
    s.settings = &settings;
    s.session = &session;
    s.windows = &windows;
    s.review = &review;
    s.capture = &capture;
    return s;
  }

  std::shared_ptr<RecorderDispatcher> make(std::vector<std::string> paths, recorder::dispatch::AppHandler app,
                                           std::optional<recorder::dispatch::Services> services = std::nullopt) {
    return std::make_shared<RecorderDispatcher>(RecorderDispatcher::Options{
        std::move(paths), std::move(app), services ? *services : fakes(), &shell(), &runtime});
  }

  void install(std::vector<std::string> paths, recorder::dispatch::AppHandler app) {
    dispatcher = make(std::move(paths), std::move(app));
    shell().set_command_handler(recorder::dispatch::command_handler(dispatcher));
  }

  Answer call(const std::string& window, const std::string& name, Payload payload = json::Value::object()) {
    auto answer = shell().invoke(window, name, std::move(payload));
    return testkit::wait_answer(answer);
  }

  std::shared_ptr<RecorderDispatcher> dispatcher;
};

std::string text_of(const Answer& a) { return platform::shell::payload_json_text(a.body).value_or("<bytes>"); }

// ------------------------------------------------------------ arguments

TEST_F(RecorderDispatch, ReadsArgumentsByKeyAndRefusesWithTheShellsTexts) {
  struct Row {
    const char* window;
    const char* name;
    Payload payload;
    bool ok;
    std::string answer;
  };
  const std::vector<Row> rows = {
      {"settings", "capturing_shortcut", j("{}"), false,
       "\"invalid args `on` for command `capturing_shortcut`: command capturing_shortcut missing required key on\""},
      {"settings", "capturing_shortcut", j(R"({"on": "true"})"), false,
       "\"invalid args `on` for command `capturing_shortcut`: invalid type: string \\\"true\\\", expected a "
       "boolean\""},
      {"main", "rename_step", j(R"({"index": 1, "name": 5})"), false,
       "\"invalid args `name` for command `rename_step`: invalid type: integer `5`, expected a string\""},
      {"main", "rename_step", j(R"({"index": -1, "name": "a"})"), false,
       "\"invalid args `index` for command `rename_step`: invalid value: integer `-1`, expected u64\""},
      {"main", "rename_step", j(R"({"index": 1.5, "name": "a"})"), false,
       "\"invalid args `index` for command `rename_step`: invalid type: floating point `1.5`, expected u64\""},
      {"main", "rename_step", Payload(platform::shell::Bytes{1, 2}), false,
       "\"invalid args `index` for command `rename_step`: command rename_step expected a value for key index but "
       "the IPC call used a bytes payload\""},
      {"settings", "set_shortcut", j(R"({"which": "stop", "keys": "Ctrl+S"})"), false,
       "\"invalid args `which` for command `set_shortcut`: unknown variant `stop`, expected `record` or `pause`\""},
      {"settings", "set_shortcut", j(R"({"which": {"pause": null}, "keys": "Ctrl+S"})"), true,
       R"({"record":{"keys":"Ctrl+Shift+R","registered":true},"pause":{"keys":"Ctrl+Shift+P","registered":false}})"},
      {"settings", "set_shortcut", j(R"({"which": "record", "keys": "P"})"), false, "\"needsAModifier\""},
      {"settings", "open_settings", j(R"({"section": "updates"})"), false,
       "\"invalid args `section` for command `open_settings`: not a section of Settings\""},
      {"settings", "open_setup", j(R"({"section": 3})"), false,
       "\"invalid args `section` for command `open_setup`: invalid type: integer `3`, expected a string\""},
      {"home", "display_previews", j(R"({"onPicture": 99})"), false,
       "\"invalid args `onPicture` for command `display_previews`: no channel 99 of the calling page\""},
      // Optional means missing or null; unknown keys are ignored.
      {"main", "open_review", j("{}"), true, "null"},
      {"main", "open_review", j(R"({"index": null, "other": 1})"), true, "null"},
      {"settings", "permission_state", j(R"({"screen_recording": false})"), true,
       R"({"screen_recording":true,"accessibility":true})"},
      {"main", "rename_step", j(R"({"index": 11, "name": "a"})"), false, "\"noSuchStep\""},
      {"main", "rename_step", j(R"({"index": 2, "name": "a", "text": 1})"), true, R"([{"title":"a"}])"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name + std::string(" ") + text_of(Answer{true, row.payload}));
    Answer a = call(row.window, row.name, row.payload);
    EXPECT_EQ(a.ok, row.ok);
    EXPECT_EQ(text_of(a), row.answer);
  }
  EXPECT_FALSE(recorder::dispatch::flags::capturing.load());
  // Only the well-formed calls reached a body.
  EXPECT_EQ(calls.lines(), (std::vector<std::string>{"set_shortcut pause Ctrl+S", "set_shortcut record P",
                                                     "show_main_window", "show_main_window", "rename_step 11 a",
                                                     "rename_step 2 a"}));
}

TEST_F(RecorderDispatch, AChannelArgumentResolvesToTheCallingPagesChannel) {
  const auto mine = shell().open_channel("home");
  const auto theirs = shell().open_channel("settings");
  Answer refused = call("home", "display_previews", json::Value{{"onPicture", theirs}});
  EXPECT_FALSE(refused.ok);
  Answer a = call("home", "display_previews", json::Value{{"onPicture", mine}});
  EXPECT_TRUE(a.ok) << text_of(a);
  EXPECT_EQ(shell().channel_messages("home", mine), (std::vector<json::Value>{json::Value{{"display", 1}}}));
  EXPECT_TRUE(shell().channel_messages("settings", theirs).empty());
}

// ------------------------------------------------------------ names

TEST_F(RecorderDispatch, MatchesNamesExactlyAndOffersAppNamesFirst) {
  std::vector<std::string> app_got;
  // "merge_step" collides with a recorder name on purpose: the app wins.
  install({"library :: save_state", "  files ::\u00a0 export_guide \u3000", "open_library", "x :: merge_step",
           "links :: refused_here"},
          [&app_got](Request& r) {
            app_got.push_back(r.call.command);
            if (r.call.command == "refused_here") return false;
            r.responder.resolve(json::Value("app"));
            return true;
          });
  EXPECT_EQ(text_of(call("main", "save_state")), "\"app\"");
  EXPECT_EQ(text_of(call("main", "export_guide")), "\"app\"");
  EXPECT_EQ(text_of(call("main", "open_library")), "\"app\"");
  EXPECT_EQ(text_of(call("main", "merge_step", json::Value{{"index", 1}})), "\"app\"");
  Answer refused = call("main", "refused_here");
  EXPECT_EQ(text_of(refused), "\"Command refused_here not found\"");
  for (const char* name : {"Save_State", "export_guides", "export_guid", "Rename_step", "rename_step "}) {
    Answer a = call("main", name);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(text_of(a), "\"Command " + std::string(name) + " not found\"");
  }
  EXPECT_EQ(app_got, (std::vector<std::string>{"save_state", "export_guide", "open_library", "merge_step",
                                               "refused_here"}));
  EXPECT_TRUE(calls.lines().empty());

  // With no app paths, every name is the recorder's or unknown.
  install({}, [](Request&) -> bool { throw std::logic_error("not asked"); });
  EXPECT_EQ(text_of(call("main", "save_state")), "\"Command save_state not found\"");
  EXPECT_TRUE(call("main", "merge_step", json::Value{{"index", 1}}).ok);
}

TEST(RecorderTable, HoldsTheNinetyFourCommandsWithTheirRunKinds) {
  const auto& table = recorder::dispatch::recorder_commands();
  std::set<std::string_view> names;
  std::map<recorder::dispatch::Run, int> kinds;
  for (const auto& c : table) {
    names.insert(c->name());
    ++kinds[c->run()];
    EXPECT_GE(c->name().size(), 8u) << c->name();
    EXPECT_LE(c->name().size(), 27u) << c->name();
  }
  EXPECT_EQ(names.size(), 94u);
  EXPECT_EQ(kinds[recorder::dispatch::Run::main], 39);
  EXPECT_EQ(kinds[recorder::dispatch::Run::task], 8);
  EXPECT_EQ(kinds[recorder::dispatch::Run::pool], 47);
}

// ------------------------------------------------------------ run kinds

struct Direct {
  Request request;
  std::shared_ptr<std::promise<std::pair<Answer, std::thread::id>>> got =
      std::make_shared<std::promise<std::pair<Answer, std::thread::id>>>();
  std::future<std::pair<Answer, std::thread::id>> answer = got->get_future();

  Direct(std::string name, Payload payload) {
    request.call = platform::shell::Invoke{std::move(name), "main", std::move(payload), ""};
    request.responder = platform::shell::Responder(
        [got = got](Answer a) { got->set_value({std::move(a), std::this_thread::get_id()}); });
  }
};

TEST_F(RecorderDispatch, MainAnswersBeforeReturningAndTasksAnswerLaterFromOtherThreads) {
  Direct main_call("capturing_shortcut", json::Value{{"on", true}});
  EXPECT_TRUE(dispatcher->dispatch(main_call.request));
  ASSERT_EQ(main_call.answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(main_call.answer.get().second, std::this_thread::get_id());
  EXPECT_TRUE(recorder::dispatch::flags::capturing.exchange(false));

  // A pool command with a bad argument is taken all the same and refused later.
  Direct bad("merge_step", json::Value{{"index", "one"}});
  Direct good("merge_step", json::Value{{"index", 1}});
  EXPECT_TRUE(dispatcher->dispatch(bad.request));
  EXPECT_TRUE(dispatcher->dispatch(good.request));
  auto [refusal, refused_on] = bad.answer.get();
  auto [steps, answered_on] = good.answer.get();
  EXPECT_FALSE(refusal.ok);
  EXPECT_NE(refused_on, std::this_thread::get_id());
  EXPECT_TRUE(steps.ok);
  EXPECT_NE(answered_on, std::this_thread::get_id());
  EXPECT_EQ(calls.lines(), std::vector<std::string>{"merge_step 1"});
}

TEST_F(RecorderDispatch, AbnormalEndsAndUnwritableResultsAreRefusedWithTheirTexts) {
  Answer thrown = call("main", "rename_step", json::Value{{"index", 1}, {"name", "throw"}});
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(text_of(thrown), "\"the command rename_step did not finish: the draft could not be read\"");
  Answer bad_text = call("main", "rename_step", json::Value{{"index", 1}, {"name", "\xff"}});
  EXPECT_FALSE(bad_text.ok);
  EXPECT_EQ(text_of(bad_text), "\"invalid UTF-8 byte at index 0: 0xFF\"");
}

TEST_F(RecorderDispatch, RowsWithoutTheirOwnersBodyAreRefusedWithASentenceThatNamesThem) {
  auto bare = make({}, {}, recorder::dispatch::Services{});
  shell().set_command_handler(recorder::dispatch::command_handler(bare));
  for (const char* name : {"app_appearance", "stop_session", "set_app_language"}) {
    Answer a = call("settings", name, json::Value{{"chosen", "en"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(text_of(a), "\"the command " + std::string(name) + " has no body in this build yet\"");
  }
  // An owner that lacks one operation leaves only that row unwired.
  Answer steps = call("main", "session_steps");
  EXPECT_FALSE(steps.ok);
  shell().set_command_handler(recorder::dispatch::command_handler(dispatcher));
  EXPECT_EQ(text_of(call("main", "session_steps")), "\"the command session_steps has no body in this build yet\"");
  EXPECT_EQ(text_of(call("main", "discard_session")), R"({"problem":null,"session":{"phase":"idle"}})");
}

// A read whose write belongs to another owner shows only once that owner is
// there: before, the page would show a switch that cannot be changed.
TEST_F(RecorderDispatch, ReadsWaitForTheOwnerOfTheirWrite) {
  for (const char* name : {"outline_shown", "crash_reports"}) {
    EXPECT_EQ(text_of(call("settings", name)), "\"the command " + std::string(name) + " has no body in this build yet\"");
  }
  runs::Service runs_owner;
  updates::Service updates_owner;
  auto services = fakes();
  services.runs = &runs_owner;
  services.updates = &updates_owner;
  auto wired = make({}, {}, services);
  shell().set_command_handler(recorder::dispatch::command_handler(wired));
  EXPECT_EQ(text_of(call("settings", "outline_shown")), "true");
  EXPECT_EQ(text_of(call("settings", "crash_reports")), "true");
}

// ------------------------------------------------------------ the dispatch layer's own

TEST_F(RecorderDispatch, SettingsSectionsOpenOnceAndSetupWinsWhileItIsUnderWay) {
  EXPECT_EQ(text_of(call("settings", "take_settings_section")), "null");
  EXPECT_TRUE(call("settings", "open_settings", json::Value{{"section", "help"}}).ok);
  EXPECT_EQ(text_of(call("settings", "take_settings_section")), "\"help\"");
  EXPECT_EQ(text_of(call("settings", "take_settings_section")), "null");
  EXPECT_TRUE(call("settings", "open_settings").ok);
  EXPECT_TRUE(call("home", "open_setup", json::Value{{"section", "permissions"}}).ok);
  windows.mode = recorder::windows::StartMode::setup;
  EXPECT_TRUE(call("home", "open_setup", json::Value{{"section", "permissions"}}).ok);
  EXPECT_FALSE(call("home", "open_setup", json::Value{{"section", "nowhere"}}).ok);
  EXPECT_EQ(calls.lines(), (std::vector<std::string>{"open_settings_at help", "show_settings_window",
                                                     "open_settings_at permissions", "open_setup_window"}));
}

TEST_F(RecorderDispatch, OpenReviewAnnouncesTheIndexToEveryWindowBeforeShowingReview) {
  shell().clear_events();
  call("main", "open_review", json::Value{{"index", 3}});
  call("main", "open_review", json::Value{{"index", nullptr}});
  for (const char* label : {"main", "home"}) {
    auto events = shell().events(label);
    ASSERT_EQ(events.size(), 2u) << label;
    EXPECT_EQ(events[0].event, "session://review");
    EXPECT_EQ(events[0].payload, json::Value({{"at", 3}}));
    EXPECT_EQ(events[1].payload, json::Value({{"at", nullptr}}));
  }
  EXPECT_EQ(calls.lines(), (std::vector<std::string>{"show_main_window", "show_main_window"}));
}

TEST_F(RecorderDispatch, RevealSessionFolderOpensOnlyAFolderThatExists) {
  auto opened = [this] {
    std::lock_guard lock(shell().plugins().opener.mutex);
    return shell().plugins().opener.opened;
  };
  EXPECT_EQ(text_of(call("main", "reveal_session_folder")), "false");
  testkit::TempFolder folder;
  session.folder = folder.path() / "gone";
  EXPECT_EQ(text_of(call("main", "reveal_session_folder")), "false");
  session.folder = folder.path();
  EXPECT_EQ(text_of(call("main", "reveal_session_folder")), "true");
  ASSERT_TRUE(testkit::wait_until([&] { return opened().size() == 1; }));
  EXPECT_EQ(opened()[0], folder.str());
  // Nothing on the desktop opens folders: the page hears that it failed.
  {
    std::lock_guard lock(shell().plugins().opener.mutex);
    shell().plugins().opener.no_file_manager = true;
  }
  EXPECT_EQ(text_of(call("main", "reveal_session_folder")), "false");
}

TEST_F(RecorderDispatch, RestartAppWaitsForNoRecordingStartOrUpload) {
  for (auto busy : {session::Activity{true, false, false}, session::Activity{false, true, false},
                    session::Activity{false, false, true}}) {
    session.now = busy;
    EXPECT_EQ(text_of(call("settings", "restart_app")), "\"recordingUnderWay\"");
  }
  session.now = {};
  // Nor while an update is being installed.
  recorder::dispatch::flags::update_installing = true;
  EXPECT_EQ(text_of(call("settings", "restart_app")), "\"recordingUnderWay\"");
  recorder::dispatch::flags::update_installing = false;
  EXPECT_TRUE(calls.lines().empty());
  EXPECT_TRUE(call("settings", "restart_app").ok);
  EXPECT_EQ(calls.lines(),
            (std::vector<std::string>{"settle_before_restart", "clear_setup_marker", "restart_process"}));
}

TEST_F(RecorderDispatch, FitHomePostsOnlyWhenTheWantedHeightChanges) {
  EXPECT_EQ(text_of(call("home", "fit_home", json::Value{{"card", false}})), "false");
  EXPECT_EQ(text_of(call("home", "fit_home", json::Value{{"card", true}})), "true");
  EXPECT_EQ(text_of(call("home", "fit_home", json::Value{{"card", true}})), "false");
  windows.recording = true;
  EXPECT_EQ(text_of(call("home", "fit_home", json::Value{{"card", false}})), "false");
  EXPECT_FALSE(windows.card);
  EXPECT_EQ(calls.lines(), std::vector<std::string>{"post_home_resize 452"});
}

TEST_F(RecorderDispatch, FlagsPaneAndResetAreAnsweredByTheDispatchLayer) {
  recorder::dispatch::flags::steps_open = true;
  EXPECT_EQ(text_of(call("main", "steps_open")), "true");
  recorder::dispatch::flags::steps_open = false;
  EXPECT_EQ(text_of(call("settings", "open_shortcut_steps_pane")), "null");
  ASSERT_TRUE(testkit::wait_until([&] { return calls.lines().size() == 1; }));
  EXPECT_EQ(calls.lines()[0], "open_pane_card_window settings 2");
  capture.reset = capture::ResetOutcome::failed;
  EXPECT_EQ(text_of(call("settings", "reset_permissions")), "\"failed\"");
  capture.reset = capture::ResetOutcome::recordingUnderWay;
  EXPECT_EQ(text_of(call("settings", "reset_permissions")), "\"recordingUnderWay\"");
  capture.reset = capture::ResetOutcome::done;
  EXPECT_EQ(text_of(call("settings", "reset_permissions")), "null");
}

}  // namespace recorder_dispatch_test
}  // namespace dispatch_test
