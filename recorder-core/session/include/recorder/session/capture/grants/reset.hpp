#pragma once

// Asking the system to forget the program's screen-capture and
// accessibility grants, and the marks that tell a pane watch a grant was
// just reset. The tool that would forget them does not exist on this
// system, so the program's tool starts nothing and every reset fails; the
// steps around it are kept so that a tool can be put in without changing
// them.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "recorder/capture/service.hpp"

namespace recorder::capture::grants {

// How one run of the reset tool went.
enum class ToolRun : std::uint8_t { exitedZero, exitedOther, notStarted };

class ResetTool {
 public:
  virtual ~ResetTool() = default;
  // Forgets `grant` for the program named `identifier`; waits for the end.
  virtual ToolRun run(Grant grant, std::string_view identifier) = 0;
};

// The program's tool: answers notStarted and starts nothing.
ResetTool& reset_tool();
// Tests: their own tool; none puts the program's back.
void set_reset_tool_for_tests(ResetTool* tool);

// One mark per grant, false at start, set by a reset that succeeded and
// cleared by the pane watch that consumed it.
struct ResetMarks {
  std::atomic<bool> screen_recording{false};
  std::atomic<bool> accessibility{false};
  std::atomic<bool>& of(Grant grant) { return grant == Grant::screenRecording ? screen_recording : accessibility; }
};
ResetMarks& reset_marks();

// 2 when the tool ran and exited with 0, otherwise 1 (a blank identifier
// runs nothing). Sets no mark: that is the caller's.
std::uint8_t reset_one_permission(std::string_view identifier, Grant grant);

// Both grants of the program with `identifier`: screen capture first, then
// accessibility; each grant is marked right after its own reset succeeded.
ResetOutcome reset_permissions_of(std::string_view identifier);
// The command's body: refused during a recording, else both grants of the
// program's own identifier.
ResetOutcome reset_permissions(AppHandle app);

// Resets one grant again and, when that worked, carries the pane flow on
// for it from the main thread.
dispatch::Outcome<dispatch::Nothing, ResetRefusal> reset_and_retry(AppHandle app, Grant grant, Channel phases);
dispatch::Outcome<dispatch::Nothing, ResetRefusal> reset_and_retry_of(AppHandle app, std::string_view identifier,
                                                                      Grant grant, Channel phases);

// Tests: both marks false again.
void reset_marks_for_tests();

}  // namespace recorder::capture::grants
