// The editing commands through the recorder's real dispatcher, over the
// session engine holding a stopped four-step recording in a temporary
// folder: the answers, the saver's wakes and the state events, the gate
// every edit passes first, the argument refusals and the failed bodies.

#include "recorder/session/review/commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

#include "../session/fixture.hpp"
#include "platform/runtime.hpp"
#include "recorder/commands/dispatch/recorder_dispatch.hpp"
#include "recorder/storage/recording_folder.hpp"
#include "testkit/case_name.hpp"

namespace review_commands_test {

using namespace std::chrono_literals;
using platform::shell::Answer;
using recorder::dispatch::RecorderDispatcher;
using recorder::manifest::Started;
using recorder::review::DraftFiles;
using recorder::review::EditingService;
namespace storage = recorder::storage;
namespace records = recorder::records;

std::string text_of(const Answer& a) { return platform::shell::payload_json_text(a.body).value_or("<bytes>"); }

std::string frame_url(std::uint64_t seq) { return "http://qmframe.localhost/f" + std::to_string(seq); }

// Storage's own file work, unless the test makes deletions fail or throw.
class TestFiles final : public DraftFiles {
 public:
  TestFiles(recorder::session::Engine& engine, const std::atomic<int>& mode)
      : DraftFiles([&engine](const std::string& url) { engine.release_frame_url(url); }), mode_(mode) {}
  enum { plain = 0, refusing = 1, throwing = 2 };

  storage::StoredStatus delete_recording_frame(const std::filesystem::path& dir,
                                               const std::filesystem::path& frame) override {
    if (mode_ == throwing) throw std::runtime_error("the disk went away");
    if (mode_ == refusing) {
      return storage::storage_error(storage::StorageKind::StepScreenshotNotDeleted, std::errc::io_error, "refused");
    }
    return DraftFiles::delete_recording_frame(dir, frame);
  }

 private:
  const std::atomic<int>& mode_;
};

class ReviewCommands : public session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    loop.on_loop([this] {
      platform::shell::WindowSpec window;
      window.label = "main";
      window.url = "main.html";
      ASSERT_TRUE(loop.shell().create_window(window).ok());
    });
    recorder::dispatch::Services services;
    services.session = &engine;
    services.review = &service;
    dispatcher = std::make_shared<RecorderDispatcher>(
        RecorderDispatcher::Options{{}, {}, services, &loop.shell(), &runtime});
    loop.shell().set_command_handler(recorder::dispatch::command_handler(dispatcher));
    stopped_with_four_steps();
  }

  // Steps with seq 0 to 3 and their frames; step 0 has the text step 10.
  void stopped_with_four_steps() {
    ASSERT_TRUE(std::holds_alternative<Started>(start()));
    for (std::uint64_t i = 0; i < 4; ++i) record().live.recorded_steps.push_back(step_with_frame(i, i));
    (void)engine.finish_session({});
    auto held = engine.hold_session();
    held.record.live.next_seq = 11;
    records::TextStep text;
    text.seq = 10;
    text.title = "Before you start";
    text.uid = "u10";
    held.record.draft->steps[0].after.push_back(text);
    forget_what_happened();
  }
  void forget_what_happened() {
    std::lock_guard lock(neighbours->mutex);
    neighbours->events.clear();
    neighbours->calls.clear();
    flags.save_pending = false;
  }

  Answer call(const std::string& name, const std::string& args) {
    auto answer = loop.shell().invoke("main", name, json::Value::parse(args));
    return testkit::wait_answer(answer);
  }
  bool woke() const { return flags.save_pending.load(); }
  std::size_t states() { return neighbours->events_named("session://state").size(); }
  recorder::session::ReviewDraft draft() {
    auto held = engine.hold_session();
    return *held.record.draft;
  }

  testkit::LoopThread loop;
  platform::Runtime runtime{platform::Runtime::Sizes{2, 4}};
  std::atomic<int> files_mode{TestFiles::plain};
  EditingService service{engine, {}, [this](recorder::session::Engine& e) {
                           return std::make_unique<TestFiles>(e, files_mode);
                         }};
  std::shared_ptr<RecorderDispatcher> dispatcher;
};

// ------------------------------------------------------------ every edit

struct EditCase {
  std::string what;
  std::string command;
  std::string args;
  // A refusal's text, or "steps N" for a list of N steps.
  std::string answer;
  bool woke = false;
  std::size_t states = 0;
  int files = TestFiles::plain;
};

class EditRows : public ReviewCommands, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditRows, AnswerSaverWakeAndStateEvents) {
  const auto& c = GetParam();
  const auto before = draft();
  files_mode = c.files;
  Answer a = call(c.command, c.args);
  // The event is sent before the answer: it is there when the answer is.
  EXPECT_EQ(states(), c.states);
  EXPECT_EQ(woke(), c.woke);
  const std::string text = text_of(a);
  if (c.answer.rfind("steps ", 0) == 0) {
    ASSERT_TRUE(a.ok) << text;
    const auto list = json::Value::parse(text);
    ASSERT_TRUE(list.is_array());
    EXPECT_EQ(std::to_string(list.size()), c.answer.substr(6));
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]["index"], i);
  } else {
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(text, c.answer);
    EXPECT_EQ(draft(), before);
  }
}

const std::string kStep = R"({"title":"Check the total","description":null,"link":null,"notes":[]})";
const std::string kCallout = R"([{"type":"callout","id":"a","number":1,"x":5,"y":5,"label":"here"}])";
const std::string kArea = R"({"x":10,"y":10,"width":50,"height":50})";

INSTANTIATE_TEST_SUITE_P(
    Commands, EditRows,
    ::testing::Values(
        EditCase{"merge joins the next step", "merge_step", R"({"index":0})", "steps 3", true, 1},
        EditCase{"merge of the last step", "merge_step", R"({"index":3})", R"("noSuchStep")"},
        EditCase{"merge whose frame will not go", "merge_step", R"({"index":0})", R"("frameNotDeleted")", false, 0,
                 TestFiles::refusing},
        EditCase{"remove a step", "remove_step", R"({"index":1})", "steps 3", true, 1},
        EditCase{"remove past the end", "remove_step", R"({"index":4})", R"("noSuchStep")"},
        EditCase{"remove whose frame will not go", "remove_step", R"({"index":1})", R"("frameNotDeleted")", false,
                 0, TestFiles::refusing},
        EditCase{"move a step", "move_step", R"({"from":0,"to":2})", "steps 4", true},
        EditCase{"move onto itself", "move_step", R"({"from":1,"to":1})", "steps 4", true},
        EditCase{"move past the end", "move_step", R"({"from":0,"to":4})", R"("noSuchStep")"},
        EditCase{"rename", "rename_step", R"({"index":0,"name":"Open the menu"})", "steps 4", true},
        EditCase{"rename past the end", "rename_step", R"({"index":4,"name":"x"})", R"("noSuchStep")"},
        EditCase{"describe", "describe_step", R"({"index":2,"text":"Then this"})", "steps 4", true},
        EditCase{"describe past the end", "describe_step", R"({"index":4,"text":"x"})", R"("noSuchStep")"},
        EditCase{"add a text step", "add_text_step", R"({"index":1,"at":0,"step":)" + kStep + "}", "steps 4", true},
        EditCase{"add a text step without a title", "add_text_step",
                 R"({"index":1,"at":0,"step":{"title":" ","description":null,"link":null,"notes":[]}})",
                 R"("noTitle")"},
        EditCase{"add a text step past the end", "add_text_step", R"({"index":4,"at":0,"step":)" + kStep + "}",
                 R"("noSuchStep")"},
        EditCase{"edit a text step", "edit_text_step", R"({"seq":10,"step":)" + kStep + "}", "steps 4", true},
        EditCase{"edit a recorded step as a text step", "edit_text_step", R"({"seq":1,"step":)" + kStep + "}",
                 R"("noSuchStep")"},
        EditCase{"remove a text step", "remove_text_step", R"({"seq":10})", "steps 4", true},
        EditCase{"remove an unknown text step", "remove_text_step", R"({"seq":99})", R"("noSuchStep")"},
        EditCase{"set notes", "set_step_notes", R"({"index":0,"notes":[{"kind":"tip","text":"a"}]})", "steps 4",
                 true},
        EditCase{"set nine notes", "set_step_notes",
                 R"({"index":0,"notes":[{"kind":"tip","text":"a"},{"kind":"tip","text":"a"},{"kind":"tip","text":"a"},
                 {"kind":"tip","text":"a"},{"kind":"tip","text":"a"},{"kind":"tip","text":"a"},
                 {"kind":"tip","text":"a"},{"kind":"tip","text":"a"},{"kind":"tip","text":"a"}]})",
                 R"("tooMany")"},
        EditCase{"set notes past the end", "set_step_notes", R"({"index":4,"notes":[]})", R"("noSuchStep")"},
        EditCase{"set annotations", "set_step_annotations", R"({"index":0,"annotations":)" + kCallout + "}",
                 "steps 4", true},
        EditCase{"set annotations past the end", "set_step_annotations", R"({"index":4,"annotations":[]})",
                 R"("noSuchStep")"},
        EditCase{"zoom in", "zoom_step", R"({"url":")" + frame_url(0) + R"(","area":)" + kArea + "}", "steps 4",
                 true},
        EditCase{"zoom off", "zoom_step", R"({"url":")" + frame_url(0) + R"(","area":null})", "steps 4", true},
        EditCase{"zoom an unknown frame", "zoom_step", R"({"url":")" + frame_url(7) + R"(","area":null})",
                 R"("noSuchStep")"},
        EditCase{"keep with nothing pending", "keep_recapture", "{}", "steps 4", true, 1}),
    testkit::named_by_what);

// ------------------------------------------------------------ the gate

// Each editing command with arguments it would take.
const std::vector<std::pair<std::string, std::string>> kEveryEdit = {
    {"merge_step", R"({"index":0})"},
    {"remove_step", R"({"index":0})"},
    {"move_step", R"({"from":0,"to":1})"},
    {"rename_step", R"({"index":0,"name":"a"})"},
    {"describe_step", R"({"index":0,"text":"a"})"},
    {"add_text_step", R"({"index":0,"at":0,"step":{"title":"","description":null,"link":null,"notes":[]}})"},
    {"edit_text_step", R"({"seq":10,"step":)" + kStep + "}"},
    {"remove_text_step", R"({"seq":10})"},
    {"set_step_notes", R"({"index":0,"notes":[]})"},
    {"set_step_annotations", R"({"index":0,"annotations":[]})"},
    {"zoom_step", R"({"url":")" + frame_url(0) + R"(","area":null})"},
    {"keep_recapture", "{}"},
};

TEST_F(ReviewCommands, NoEditGoesThroughWhileTheRecordingIsInTheLibraryOrACaptureIsArmed) {
  const auto before = draft();
  const std::vector<std::pair<std::string, std::function<void(recorder::session::RecordingSession&)>>> states_of = {
      {R"("uploaded")", [](auto& s) { s.upload.guideId = "g1"; }},
      {R"("uploaded")", [](auto& s) { s.saving_mark = true; }},
      {R"("nothingToEdit")", [](auto& s) { s.armed_request = recorder::session::ArmedRequest{}; }},
      {R"("nothingToEdit")", [](auto& s) { s.draft.reset(); }},
  };
  for (const auto& [refusal, put] : states_of) {
    std::optional<recorder::session::ReviewDraft> kept;
    {
      auto held = engine.hold_session();
      kept = held.record.draft;
      put(held.record);
    }
    for (const auto& [command, args] : kEveryEdit) {
      SCOPED_TRACE(command + " " + refusal);
      forget_what_happened();
      Answer a = call(command, args);
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(text_of(a), refusal);
      EXPECT_FALSE(woke());
      // Keeping a recapture tells the windows even when it is refused.
      EXPECT_EQ(states(), command == "keep_recapture" ? 1u : 0u);
    }
    auto held = engine.hold_session();
    held.record.upload.guideId.reset();
    held.record.saving_mark = false;
    held.record.armed_request.reset();
    held.record.draft = kept;
  }
  EXPECT_EQ(draft(), before);
}

TEST_F(ReviewCommands, ARefusedEditKeepsThePendingRecaptureUnlessACaptureIsArmed) {
  const auto folder = engine.hold_session().record.folder->dir;
  auto pending = draft().steps[2];
  pending.seq = 20;
  pending.frame = frame_url(20);
  auto saved = storage::save_step_frame(*engine.hold_session().record.folder, 20, "RIFF");
  ASSERT_TRUE(saved && *saved);
  pending.framePath = **saved;
  {
    auto held = engine.hold_session();
    held.record.pending_recapture = pending;
    held.record.armed_request = recorder::session::ArmedRequest{};
  }
  EXPECT_EQ(text_of(call("rename_step", R"({"index":9,"name":"a"})")), R"("nothingToEdit")");
  EXPECT_TRUE(engine.hold_session().record.pending_recapture);
  EXPECT_TRUE(std::filesystem::exists(pending.framePath));

  engine.hold_session().record.armed_request.reset();
  EXPECT_EQ(text_of(call("rename_step", R"({"index":9,"name":"a"})")), R"("noSuchStep")");
  EXPECT_FALSE(engine.hold_session().record.pending_recapture);
  EXPECT_FALSE(std::filesystem::exists(pending.framePath));
  EXPECT_EQ(draft().removed.back(), 20u);
  EXPECT_EQ(neighbours->count_of("release " + frame_url(20)), 1u);
  (void)folder;
}

TEST_F(ReviewCommands, ANewTextStepTakesASeqAboveEveryRemovedOne) {
  engine.hold_session().record.draft->removed.push_back(12);
  Answer a = call("add_text_step", R"({"index":1,"at":0,"step":)" + kStep + "}");
  ASSERT_TRUE(a.ok) << text_of(a);
  const auto list = json::Value::parse(text_of(a));
  EXPECT_EQ(list[1]["after"][0]["seq"], 13);
}

// ------------------------------------------------------------ arguments

struct ArgumentCase {
  std::string what;
  std::string command;
  std::string args;
  std::string refused_key;
};

class ArgumentRows : public ReviewCommands, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ArgumentRows, AreRefusedBeforeTheBodyRuns) {
  const auto& c = GetParam();
  const auto before = draft();
  Answer a = call(c.command, c.args);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(text_of(a).rfind("\"invalid args `" + c.refused_key + "` for command `" + c.command + "`", 0), 0u)
      << text_of(a);
  EXPECT_EQ(draft(), before);
  EXPECT_FALSE(woke());
  EXPECT_EQ(states(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ArgumentRows,
    ::testing::Values(
        // `at` is wrong too, but it is never read.
        ArgumentCase{"index with a fraction", "add_text_step", R"({"index":2.0,"at":"x","step":1})", "index"},
        ArgumentCase{"negative index", "add_text_step", R"({"index":-1,"at":"x","step":1})", "index"},
        ArgumentCase{"index as text", "add_text_step", R"({"index":"1","at":"x","step":1})", "index"},
        ArgumentCase{"index missing", "add_text_step", R"({"at":"x","step":1})", "index"},
        ArgumentCase{"annotations as an object", "set_step_annotations", R"({"index":0,"annotations":{}})",
                     "annotations"},
        ArgumentCase{"area of three numbers", "zoom_step", R"({"url":"u","area":[1,2,3]})", "area"}),
    testkit::named_by_what);

TEST_F(ReviewCommands, ATextStepGivenAsFourValuesIsTheObjectForm) {
  ASSERT_TRUE(call("add_text_step", R"({"index":1,"at":0,"step":)" + kStep + "}").ok);
  ASSERT_TRUE(call("add_text_step", R"({"index":1,"at":1,"step":["Check the total",null,null,[]]})").ok);
  auto after = draft().steps[1].after;
  ASSERT_EQ(after.size(), 2u);
  after[0].uid = after[1].uid = "";
  after[0].seq = after[1].seq = 0;
  EXPECT_EQ(after[0], after[1]);
}

// ------------------------------------------------------------ the saver

TEST_F(ReviewCommands, EditsWithinTheSaversPauseEndInOneWriteOfTheLast) {
  // What the stop left pending is written first.
  if (flags.save_pending.load()) {
    ASSERT_TRUE(run_saver_until_written(engine.saves_for_tests()));
  }
  const int before = engine.saves_for_tests();
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(call("rename_step", R"({"index":0,"name":"Name )" + std::to_string(i) + "\"}").ok);
    clock->advance(40ms);
  }
  ASSERT_TRUE(run_saver_until_written(before));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(engine.saves_for_tests(), before + 1);
  std::ifstream in(engine.hold_session().record.folder->dir / "manifest.json");
  const std::string manifest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(manifest.find("Name 5"), std::string::npos);
  EXPECT_EQ(manifest.find("Name 4"), std::string::npos);
}

// ------------------------------------------------------------ failed bodies

TEST_F(ReviewCommands, AnEditWhoseBodyFailsSaysSoAndLeavesTheDraftForARetry) {
  for (const char* command : {"remove_step", "merge_step"}) {
    SCOPED_TRACE(command);
    const auto before = draft();
    files_mode = TestFiles::throwing;
    Answer a = call(command, R"({"index":1})");
    EXPECT_FALSE(a.ok);
    const std::string text = text_of(a);
    EXPECT_EQ(text.rfind("\"the command " + std::string(command) + " did not finish", 0), 0u) << text;
    EXPECT_FALSE(woke());
    EXPECT_EQ(states(), 1u);
    EXPECT_EQ(draft(), before);
    forget_what_happened();
    files_mode = TestFiles::plain;
    Answer again = call(command, R"({"index":1})");
    EXPECT_TRUE(again.ok) << text_of(again);
    EXPECT_EQ(json::Value::parse(text_of(again)).size(), before.steps.size() - 1);
    forget_what_happened();
  }
}

// ------------------------------------------------------------ answers

TEST(ReviewAnswers, KeepTheirKeysInDeclaredOrder) {
  storage::DraftStep a;
  a.seq = 4;
  a.wording.title = "Click Save";
  a.frame = "http://qmframe.localhost/ab";
  a.pixelWidth = 8;
  a.pixelHeight = 6;
  a.nameOverride = "Save";
  auto b = a;
  b.index = 1;
  b.seq = 9;
  b.wording.title = "Click Close";
  b.nameOverride.reset();
  b.notes.push_back({records::NoteKind::tip, "Mind"});
  const std::vector<storage::DraftStep> steps{a, b};
  EXPECT_EQ(recorder::session::write_draft_step_list_json(steps).dump(),
            R"([{"index":0,"seq":4,"click":{"x":0.0,"y":0.0},"element":null,)"
            R"("frame":{"url":"http://qmframe.localhost/ab","pixelWidth":8,"pixelHeight":6,"scale":1.0,"boxes":[]},)"
            R"("clickX":0.0,"clickY":0.0,"targetRect":null,"zoomRegion":null,"zoom":false,"capturedAtMs":0,)"
            R"("accessibilityGranted":false,"action":"click","title":"Click Save","description":null,"app":null,)"
            R"("nameOverride":"Save","descriptionOverride":null,"notes":[],"after":[],"annotations":[]},)"
            R"({"index":1,"seq":9,"click":{"x":0.0,"y":0.0},"element":null,)"
            R"("frame":{"url":"http://qmframe.localhost/ab","pixelWidth":8,"pixelHeight":6,"scale":1.0,"boxes":[]},)"
            R"("clickX":0.0,"clickY":0.0,"targetRect":null,"zoomRegion":null,"zoom":false,"capturedAtMs":0,)"
            R"("accessibilityGranted":false,"action":"click","title":"Click Close","description":null,"app":null,)"
            R"("nameOverride":null,"descriptionOverride":null,"notes":[{"kind":"tip","text":"Mind"}],"after":[],)"
            R"("annotations":[]}])");

  const std::vector<recorder::review::TextHit> hits{{3, {12.5, 0, 25, 10}}};
  EXPECT_EQ(recorder::review::write_text_hit_list_json(hits).dump(),
            R"([{"seq":3,"area":{"x":12.5,"y":0.0,"width":25.0,"height":10.0}}])");
}

}  // namespace review_commands_test
