// What each recording and editing command answers when its body fails:
// every row its own outcome, never the bare failure.

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "platform/runtime.hpp"
#include "recorder/commands/dispatch/recorder_dispatch.hpp"
#include "recorder/program/review_service.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/records/manifest/answers.hpp"
#include "recorder/records/words/kept.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"

namespace fallbacks_test {

using namespace recorder;
using dispatch::AppHandle;
using platform::shell::Answer;

// The next call of any operation fails; the ones after it answer. So a
// fallback that runs the body again is seen to get its answer.
struct Failing {
  std::atomic<bool> fail_next{true};
  std::atomic<int> announced{0};
  void maybe_fail() {
    if (fail_next.exchange(false)) throw std::runtime_error("the body failed");
  }
};

json::Value idle_view() { return json::Value{{"phase", "idle"}}; }
review::Edited failed_edit(Failing& f) {
  f.maybe_fail();
  return review::Steps::array();
}

struct FailingSession final : session::Service {
  Failing& f;
  explicit FailingSession(Failing& failing) : f(failing) {}
  session::StartAnswer begin_session(AppHandle) override {
    f.maybe_fail();
    return nullptr;
  }
  std::optional<std::string> finish_session(AppHandle) override {
    f.maybe_fail();
    return std::nullopt;
  }
  std::optional<std::string> pause_recording(AppHandle) override { return finish_session({}); }
  std::optional<std::string> resume_recording(AppHandle) override { return finish_session({}); }
  std::optional<std::string> discard_recording(AppHandle) override { return finish_session({}); }
  session::SessionView build_session_view() override {
    f.maybe_fail();
    return idle_view();
  }
  json::Ordered list_session_steps() override {
    f.maybe_fail();
    return json::Ordered::array();
  }
  void announce_session_state(AppHandle) override { ++f.announced; }
  session::StartAnswer arm_single_capture(AppHandle, session::SingleCapture) override {
    f.maybe_fail();
    return nullptr;
  }
  void cancel_armed_capture(AppHandle) override { f.maybe_fail(); }
};

struct FailingReview final : review::Service {
  Failing& f;
  explicit FailingReview(Failing& failing) : f(failing) {}
  review::Edited rename_step(AppHandle, std::uint64_t, const std::string&) override { return failed_edit(f); }
  review::Edited describe_step(AppHandle, std::uint64_t, const std::string&) override { return failed_edit(f); }
  review::Edited set_step_notes(AppHandle, std::uint64_t, std::vector<records::Note>) override {
    return failed_edit(f);
  }
  review::Edited set_step_annotations(AppHandle, std::uint64_t, std::vector<records::Annotation>) override {
    return failed_edit(f);
  }
  review::Edited move_step(AppHandle, std::uint64_t, std::uint64_t) override { return failed_edit(f); }
  review::Edited merge_step(AppHandle, std::uint64_t) override { return failed_edit(f); }
  review::Edited remove_step(AppHandle, std::uint64_t) override { return failed_edit(f); }
  review::Edited add_text_step(AppHandle, std::uint64_t, std::uint64_t, records::TextEdit) override {
    return failed_edit(f);
  }
  review::Edited edit_text_step(AppHandle, std::uint64_t, records::TextEdit) override { return failed_edit(f); }
  review::Edited remove_text_step(AppHandle, std::uint64_t) override { return failed_edit(f); }
  review::Edited zoom_step(AppHandle, const std::string&, std::optional<records::PctRect>) override {
    return failed_edit(f);
  }
  review::Edited apply_cover_edit(AppHandle, review::CoverEdit) override { return failed_edit(f); }
  dispatch::Outcome<json::Ordered, review::EditRefusal> find_text_everywhere(AppHandle, const std::string&,
                                                                            std::uint64_t) override {
    return failed_edit(f);
  }
  review::Edited keep_recapture(AppHandle) override { return failed_edit(f); }
  review::Edited undo_recapture(AppHandle) override { return failed_edit(f); }
  review::Edited remove_step_while_recording(AppHandle, std::uint64_t) override { return failed_edit(f); }
  json::Ordered retake_recapture(AppHandle) override {
    f.maybe_fail();
    return json::Ordered{{"session", nullptr}, {"problem", nullptr}};
  }
};

struct FallbackCase {
  std::string what;
  std::string command;
  std::string args;
  bool ok = false;
  // The answer's text; an edit's refusal is checked by its beginning.
  std::string answer;
};

std::string refused_start(const std::string& message) {
  return manifest::message_json(manifest::StartAnswer{manifest::Refused{message}});
}

class Fallbacks : public ::testing::TestWithParam<FallbackCase> {
 protected:
  void SetUp() override {
    loop.on_loop([this] {
      platform::shell::WindowSpec window;
      window.label = "main";
      window.url = "main.html";
      ASSERT_TRUE(loop.shell().create_window(window).ok());
    });
    dispatch::Services services;
    services.session = &session;
    services.review = &review;
    loop.shell().set_command_handler(dispatch::command_handler(std::make_shared<dispatch::RecorderDispatcher>(
        dispatch::RecorderDispatcher::Options{{}, {}, services, &loop.shell(), &runtime})));
  }

  testkit::LoopThread loop;
  platform::Runtime runtime{platform::Runtime::Sizes{2, 4}};
  Failing failing;
  FailingSession session{failing};
  FailingReview review{failing};
};

TEST_P(Fallbacks, AnswerTheRowsOwnOutcome) {
  const auto& c = GetParam();
  auto pending = loop.shell().invoke("main", c.command, json::Value::parse(c.args));
  Answer a = testkit::wait_answer(pending);
  const std::string text = platform::shell::payload_json_text(a.body).value_or("<bytes>");
  EXPECT_EQ(a.ok, c.ok) << text;
  EXPECT_FALSE(failing.fail_next.load()) << "the body never ran";
  const bool edit = c.answer.empty();
  if (edit) {
    // No refusal kind: the page says the edit did not go through, and
    // every window reads the session again.
    EXPECT_EQ(text.rfind("\"the command " + c.command + " did not finish: the body failed", 0), 0u) << text;
    EXPECT_EQ(failing.announced.load(), 1);
  } else if (c.answer.rfind("refused: ", 0) == 0) {
    // The kept words are looked up here, not when the table is made: their
    // first use settles their language for the whole process.
    const std::string message = c.answer == "refused: capture.workerFailed" ? words::worker_failed_text()
                                                                              : words::nothing_to_recapture_text();
    EXPECT_EQ(text, refused_start(message));
    EXPECT_EQ(failing.announced.load(), 0);
  } else {
    EXPECT_EQ(text, c.answer);
    EXPECT_EQ(failing.announced.load(), 0);
  }
}

const std::string kView = R"({"phase":"idle"})";
const std::string kStep = R"({"title":"a","description":null,"link":null,"notes":[]})";
const std::string kArea = R"({"x":1,"y":1,"width":5,"height":5})";

INSTANTIATE_TEST_SUITE_P(
    Rows, Fallbacks,
    ::testing::Values(
        FallbackCase{"start_session", "start_session", "{}", true, "refused: capture.workerFailed"},
        FallbackCase{"stop_session", "stop_session", "{}", true, kView},
        FallbackCase{"pause_session", "pause_session", "{}", true, kView},
        FallbackCase{"resume_session", "resume_session", "{}", true, kView},
        FallbackCase{"discard_session", "discard_session", "{}", true,
                     R"({"problem":null,"session":{"phase":"idle"}})"},
        FallbackCase{"retake_recapture", "retake_recapture", "{}", true, R"({"session":null,"problem":null})"},
        FallbackCase{"session_state", "session_state", "{}", true, kView},
        FallbackCase{"session_steps", "session_steps", "{}", true, "[]"},
        FallbackCase{"cancel_attempt", "cancel_attempt", "{}", true, "null"},
        FallbackCase{"recapture_step", "recapture_step", R"({"index":0})", true,
                     "refused: capture.nothingToRecapture"},
        FallbackCase{"record_step_here", "record_step_here", R"({"at":0})", true,
                     "refused: capture.nothingToRecapture"},
        FallbackCase{"record_text_step", "record_text_step", R"({"seq":0})", true,
                     "refused: capture.nothingToRecapture"},
        FallbackCase{"find_text_everywhere", "find_text_everywhere", R"({"url":"u","at":0})", false,
                     R"("nothingToEdit")"},
        FallbackCase{"merge_step", "merge_step", R"({"index":0})", false, ""},
        FallbackCase{"remove_step", "remove_step", R"({"index":0})", false, ""},
        FallbackCase{"move_step", "move_step", R"({"from":0,"to":1})", false, ""},
        FallbackCase{"rename_step", "rename_step", R"({"index":0,"name":"a"})", false, ""},
        FallbackCase{"describe_step", "describe_step", R"({"index":0,"text":"a"})", false, ""},
        FallbackCase{"remove_step_while_recording", "remove_step_while_recording", R"({"seq":0})", false, ""},
        FallbackCase{"add_text_step", "add_text_step", R"({"index":0,"at":0,"step":)" + kStep + "}", false, ""},
        FallbackCase{"edit_text_step", "edit_text_step", R"({"seq":0,"step":)" + kStep + "}", false, ""},
        FallbackCase{"remove_text_step", "remove_text_step", R"({"seq":0})", false, ""},
        FallbackCase{"set_step_notes", "set_step_notes", R"({"index":0,"notes":[]})", false, ""},
        FallbackCase{"set_step_annotations", "set_step_annotations", R"({"index":0,"annotations":[]})", false, ""},
        FallbackCase{"zoom_step", "zoom_step", R"({"url":"u","area":null})", false, ""},
        FallbackCase{"cover_step", "cover_step", R"({"url":"u","area":)" + kArea + "}", false, ""},
        FallbackCase{"uncover_step", "uncover_step", R"({"url":"u","at":0})", false, ""},
        FallbackCase{"reshape_box", "reshape_box", R"({"url":"u","at":0,"area":)" + kArea + "}", false, ""},
        FallbackCase{"keep_recapture", "keep_recapture", "{}", false, ""},
        FallbackCase{"undo_recapture", "undo_recapture", "{}", false, ""}),
    testkit::named_by_what);

}  // namespace fallbacks_test
