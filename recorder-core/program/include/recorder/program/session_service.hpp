#pragma once

// What the commands need of the recording session engine, first-run setup
// and the global shortcuts.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/read.hpp"
#include "json/value.hpp"
#include "recorder/program/command.hpp"
#include "recorder/program/outcome.hpp"
#include "recorder/records/manifest/end.hpp"
#include "recorder/records/step_values.hpp"

namespace recorder::session {

using dispatch::AppHandle;
using dispatch::Nothing;
using dispatch::Outcome;

// Records the session engine writes itself: the start answer tagged by
// `outcome`, the session view and one step of the draft.
using StartAnswer = json::Value;
using SessionView = json::Value;
using DraftStep = json::Value;

// The three session activity bytes, read without a lock.
struct Activity {
  bool starting = false;
  bool recording = false;
  bool uploading = false;
};

enum class FinishRefusal { needsRestart, notFinished };
std::string_view name_of(FinishRefusal refusal);

// Which of the two global shortcuts.
enum class Which { record, pause };
std::string_view name_of(Which which);
json::Result<Which> read_which(json::Input& in);

struct ShortcutState {
  std::string keys;
  bool registered = false;
};
struct ShortcutStates {
  ShortcutState record;
  ShortcutState pause;
};

enum class ShortcutRefusal { notAShortcut, needsAModifier, theOtherOne, taken };
std::string_view name_of(ShortcutRefusal refusal);

// What one single-step capture is armed for.
struct Recapture {
  std::uint64_t index = 0;
};
struct StepHere {
  std::optional<std::uint64_t> after;
  std::uint64_t at = 0;
};
struct TextStepShot {
  std::uint64_t seq = 0;
};
using SingleCapture = std::variant<Recapture, StepHere, TextStepShot>;

class Service {
 public:
  virtual ~Service() = default;

  virtual StartAnswer begin_session(AppHandle) { dispatch::unwired(); }
  // Each answers an error text or nothing; the commands answer the view after.
  virtual std::optional<std::string> finish_session(AppHandle) { dispatch::unwired(); }
  virtual std::optional<std::string> pause_recording(AppHandle) { dispatch::unwired(); }
  virtual std::optional<std::string> resume_recording(AppHandle) { dispatch::unwired(); }
  virtual std::optional<std::string> discard_recording(AppHandle) { dispatch::unwired(); }
  virtual SessionView build_session_view() { dispatch::unwired(); }
  // The steps as the pages show them, one JSON array whose records keep
  // their declared key order.
  virtual json::Ordered list_session_steps() { dispatch::unwired(); }
  // `session://state` with the view as it is now, to every window; a
  // failed emit is dropped.
  virtual void announce_session_state(AppHandle) { dispatch::unwired(); }
  // The current recording's folder, taken under the session lock.
  virtual std::optional<std::filesystem::path> recording_folder() { dispatch::unwired(); }
  // The frame file of the step whose frame address is
  // "http://qmframe.localhost/" + `frame_id`, compared byte for byte: among
  // the review draft's steps when there is a draft, else the recording's.
  // Taken under the session lock; the file is not read.
  virtual std::optional<std::filesystem::path> frame_file_of_address(std::string_view /*frame_id*/) {
    dispatch::unwired();
  }

  // What a click opened, learnt after the click: the click's point (in
  // points) and time (milliseconds since 1970) pick the recent step it
  // belongs to. Any thread; never fails.
  virtual void attach_outcome_to_recent_step(AppHandle, double /*x*/, double /*y*/, std::int64_t /*click_ms*/,
                                             records::Outcome) {
    dispatch::unwired();
  }

  virtual StartAnswer arm_single_capture(AppHandle, SingleCapture) { dispatch::unwired(); }
  virtual void cancel_armed_capture(AppHandle) { dispatch::unwired(); }

  virtual Outcome<Nothing, FinishRefusal> finish_setup(AppHandle) { dispatch::unwired(); }
  virtual void open_setup_window(AppHandle) { dispatch::unwired(); }
  virtual Activity activity() const { dispatch::unwired(); }
  virtual void settle_before_restart() { dispatch::unwired(); }
  virtual void clear_setup_marker(AppHandle) { dispatch::unwired(); }

  // At the final exit, on the main thread before the shell goes: stops the
  // hooks and leaves a live recording where the next start recovers it.
  virtual void finish_at_exit() { dispatch::unwired(); }
  // After the review window's close button: lets go of a guide opened for
  // editing and left untouched. Blocking pool.
  virtual void drop_untouched_editing_session(AppHandle) { dispatch::unwired(); }
  // The setup window's events; a close request hides it instead.
  virtual void setup_window_event(AppHandle, platform::shell::WindowEvent&) { dispatch::unwired(); }
  // Every press and release of a global shortcut.
  virtual void shortcut_pressed(AppHandle, const std::string& /*accelerator*/,
                                platform::shell::GlobalShortcuts::State) {
    dispatch::unwired();
  }

  // The click path's side of a recording. Counts clicks that never became
  // steps, by reason: the totals, the changed mark and the saver's wake-up,
  // and the dropped event; nothing for 0 or while capture is not running.
  virtual void count_dropped_click(AppHandle, manifest::DropReason, std::uint64_t /*count*/) { dispatch::unwired(); }
  // Ends the recording under way for this reason, once per recording. It
  // returns at once: the ending runs on a thread of its own, so a caller
  // that the ending stops is never joined from itself.
  virtual void end_recording_for_reason(AppHandle, manifest::EndReason) { dispatch::unwired(); }
  // Whether the recording captures clicks now.
  virtual bool capture_running() const { dispatch::unwired(); }
  // Whether the modifiers and the key name are the user's record or pause
  // shortcut.
  virtual bool is_registered_chord(const records::Held&, std::string_view /*key*/) const { dispatch::unwired(); }

  virtual ShortcutStates shortcuts(AppHandle) { dispatch::unwired(); }
  virtual Outcome<ShortcutStates, ShortcutRefusal> set_shortcut(AppHandle, Which, const std::string& /*keys*/) {
    dispatch::unwired();
  }
};

}  // namespace recorder::session
