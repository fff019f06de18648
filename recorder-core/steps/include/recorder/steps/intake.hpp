#pragma once

// What the click path hands the capture pipeline during a recording, and
// the typing records the two share: the intake of clicks, releases, chords
// and finished typing, the capture queue, the typing watcher's body and the
// one typing state under its lock. The pipeline installs its side when it
// is built; until then the default takes nothing and the watcher ends at
// once.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/automation.hpp"
#include "recorder/program/command.hpp"
#include "recorder/records/step_values.hpp"

namespace recorder::steps {

using dispatch::AppHandle;

// Read once when a field becomes the focus; shared by every later copy.
struct FieldInfo {
  bool frame_known = false;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  // The field's process and whether it hides what is typed; a password
  // field's box is blurred on every frame that shows it.
  std::optional<std::uint32_t> process;
  bool password = false;
};

// One focused text field.
struct FieldSnapshot {
  std::vector<std::int32_t> runtime_id;
  platform::desktop::Element element;
  std::shared_ptr<const FieldInfo> info;
};

struct TypedField {
  FieldSnapshot field;
  std::optional<std::uint64_t> started_at;  // ms since 1970
};

// Finished typing, handed to the capture worker.
struct TypingRecord {
  bool continues = false;
  TypedField field;
};

// The one process-wide typing state; touched only under `typing_lock()`.
struct TypingState {
  bool clicked = false;
  std::uint64_t clicked_at = 0;
  bool key_pressed = false;
  std::uint64_t key_pressed_at = 0;
  std::optional<FieldSnapshot> focus;
  std::optional<TypedField> pending;
  std::uint64_t pending_at = 0;
  bool pending_continues = false;
  std::optional<FieldSnapshot> flushed;
  std::optional<FieldSnapshot> noted;
  std::optional<FieldSnapshot> owned_focus;
  bool click_unanswered = false;
};

std::mutex& typing_lock();
// The caller holds `typing_lock()`.
TypingState& typing_state();

// What the capture worker asked at the click (its element and secure-field
// answers, time and generation); defined with the worker.
struct ClickExtras;

// A click or a chord as the intake boxes it for the capture worker; the
// click path adds the typing taken out at that moment.
struct ClickJob {
  AppHandle app;
  records::Point point;
  std::optional<std::uint32_t> process;
  // A click's button and count; a chord's text instead.
  bool right = false;
  std::uint32_t count = 0;
  std::optional<std::string> chord;
  std::optional<TypingRecord> typing;
  std::shared_ptr<ClickExtras> extras;
  // A click's press time as input events carry it; its frame is the
  // screen from then.
  std::optional<std::uint32_t> pressed_at;
};

// A press as the click interpreter reports it, in points.
struct ClickIntake {
  std::optional<std::uint32_t> app;
  records::Point point;
  records::Held held;
  std::uint32_t count = 1;
  bool right = false;
  std::optional<std::uint32_t> pressed_at;  // the system's time of the press
};
struct ChordIntake {
  std::optional<std::uint32_t> app;
  std::string key;
  records::Held held;
  records::Point point;
};

class CaptureIntake {
 public:
  virtual ~CaptureIntake() = default;
  // On the recording's click pump; none of these waits for the worker.
  virtual void queue_click(AppHandle, const ClickIntake&) {}
  // On the hook's own thread, the moment a press is heard and before it is
  // interpreted: the app under it may change at once.
  virtual void press_heard(AppHandle, records::Point /*point*/, std::uint32_t /*pressed_at*/) {}
  // On the hook's thread, for every move of the pointer while recording.
  virtual void pointer_moved(AppHandle) {}
  virtual void note_button_release(AppHandle, records::Point) {}
  virtual void queue_key_chord(AppHandle, const ChordIntake&) {}
  virtual void queue_key_record(AppHandle, TypingRecord) {}
  // Offers a job to the capture queue without waiting; false when refused.
  virtual bool offer_capture_job(ClickJob) { return false; }
  // The typing thread's body: runs until `stop`; while `discard` is set the
  // typing it would hand over is dropped.
  virtual void run_typing_watcher(AppHandle, std::shared_ptr<const std::atomic<bool>> /*stop*/,
                                  std::shared_ptr<const std::atomic<bool>> /*discard*/) {}
};

// Set when the tray opens its menu: clicks on that menu are the program's
// own.
std::atomic<bool>& tray_menu_flag();

// Replaces what was installed; none goes back to the default.
void install_capture_intake(std::shared_ptr<CaptureIntake> intake);
// Held by the caller for the call.
std::shared_ptr<CaptureIntake> capture_intake();

}  // namespace recorder::steps
