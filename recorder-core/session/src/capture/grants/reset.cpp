#include "recorder/session/capture/grants/reset.hpp"

#include "recorder/program/capture_side.hpp"
#include "recorder/records/text/clip.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/session/capture/grants/pane_flow.hpp"

namespace recorder::capture::grants {

namespace {

// The system has no tool that forgets a program's grants, so nothing is
// started: every reset answers that the tool could not be run.
class NoResetTool final : public ResetTool {
 public:
  ToolRun run(Grant, std::string_view) override { return ToolRun::notStarted; }
};

std::atomic<ResetTool*> tool_for_tests{nullptr};

}  // namespace

ResetTool& reset_tool() {
  if (auto* tool = tool_for_tests.load()) return *tool;
  static NoResetTool tool;
  return tool;
}

void set_reset_tool_for_tests(ResetTool* tool) { tool_for_tests.store(tool); }

ResetMarks& reset_marks() {
  static ResetMarks marks;
  return marks;
}

std::uint8_t reset_one_permission(std::string_view identifier, Grant grant) {
  if (recorder::text::is_blank(identifier)) return 1;
  return reset_tool().run(grant, identifier) == ToolRun::exitedZero ? 2 : 1;
}

ResetOutcome reset_permissions_of(std::string_view identifier) {
  if (recorder::text::is_blank(identifier)) return ResetOutcome::failed;
  auto& marks = reset_marks();
  const bool screen = reset_tool().run(Grant::screenRecording, identifier) == ToolRun::exitedZero;
  // Marked at once: the screen-capture mark stays even when the
  // accessibility reset then fails.
  if (screen) marks.screen_recording.store(true);
  const bool accessibility = reset_tool().run(Grant::accessibility, identifier) == ToolRun::exitedZero;
  if (accessibility) marks.accessibility.store(true);
  return screen && accessibility ? ResetOutcome::done : ResetOutcome::failed;
}

ResetOutcome reset_permissions(AppHandle) {
  if (session::capture_side().recording_under_way()) return ResetOutcome::recordingUnderWay;
  return reset_permissions_of(words::product_name().identifier);
}

dispatch::Outcome<dispatch::Nothing, ResetRefusal> reset_and_retry_of(AppHandle app, std::string_view identifier,
                                                                      Grant grant, Channel phases) {
  if (session::capture_side().recording_under_way()) return ResetRefusal::recordingUnderWay;
  if (reset_one_permission(identifier, grant) != 2) return ResetRefusal::failed;
  reset_marks().of(grant).store(true);
  // The retry is offered by the setup window; the label only says beside
  // which window a card would open, and none does.
  const bool posted = app.shell && app.shell->post([app, grant, phases = std::move(phases)]() mutable {
    send_pane_moment(app, "setup", grant, std::move(phases));
  });
  if (!posted) return ResetRefusal::failed;
  return dispatch::Nothing{};
}

dispatch::Outcome<dispatch::Nothing, ResetRefusal> reset_and_retry(AppHandle app, Grant grant, Channel phases) {
  return reset_and_retry_of(app, words::product_name().identifier, grant, std::move(phases));
}

void reset_marks_for_tests() {
  reset_marks().screen_recording.store(false);
  reset_marks().accessibility.store(false);
}

}  // namespace recorder::capture::grants
