#pragma once

// The recording session engine: the session record behind its lock, the
// values the capture side reads without that lock, and the start, pause,
// resume, stop, discard and automatic ends of a recording.
//
// Lock order, never taken the other way round:
//   lifecycle lock -> save lock -> session lock -> countdown lock.
// The lifecycle lock keeps starts, stops, pauses, discards and automatic
// ends from interleaving; it is never taken while the session lock is held.
// Every holder changes the record only in steps that leave it whole, so a
// lock whose holder threw is taken over as it stands.

#include <array>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "json/value.hpp"
#include "recorder/capture/targets/chosen.hpp"
#include "recorder/ocr/capture/ocr/recognition.hpp"
#include "recorder/program/runs_service.hpp"
#include "recorder/program/session_flags.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/records/manifest/answers.hpp"
#include "recorder/session/drafts.hpp"
#include "recorder/session/record.hpp"
#include "recorder/session/review/search.hpp"

namespace recorder::runs {
class PendingRunSlot;
class RunSource;
}

namespace recorder::session {

// Which chosen target could not be found at the start, in the order the
// refusal words are listed.
enum class TargetRefusal : std::uint8_t { displayNotConnected, noApp, appNotOpen, noWindow, windowClosed };

// What the engine needs of the parts around it. The bodies here are what
// runs until each owner is wired: windows already built are used, the
// rest do nothing. Tests give their own to record the calls.
class SessionNeighbours {
 public:
  virtual ~SessionNeighbours() = default;

  // Events to every window; a failure is dropped.
  virtual void emit(AppHandle app, const std::string& event, const json::Value& payload);

  // The chosen capture target and the live one.
  virtual std::optional<TargetRefusal> resolve_live_target(AppHandle) { return std::nullopt; }
  virtual void set_live_target(AppHandle) {}
  virtual bool target_is_recorded(AppHandle) { return false; }
  virtual void start_area_outline(AppHandle) {}
  virtual void spawn_capture_warmup(AppHandle) {}
  // The live target the recording follows; only read when one is recorded.
  virtual std::optional<capture::targets::LiveTarget> live_target(AppHandle);
  virtual bool click_in_target(AppHandle) { return false; }

  // Hooks: the start gives the failure's words, none when it started.
  virtual std::optional<std::string> start_click_hook(AppHandle) { return std::nullopt; }
  virtual void stop_click_hook(AppHandle) {}
  virtual void start_typing_thread(AppHandle) {}
  virtual void release_typing_thread(AppHandle, bool /*keep_gathered*/) {}
  virtual void sync_with_capture_worker(AppHandle) {}
  // At a finish: waits until the clicks and typing made before it have
  // become steps or been counted, telling how many are left of how many as
  // that changes; gives up when the pipeline moves on no further, or at
  // once when `cancelled` says so. Until the capture worker is wired it
  // only syncs with it.
  virtual void finish_capture_work(AppHandle app, const std::function<void(std::uint64_t left, std::uint64_t total)>&,
                                   const std::function<bool()>&) {
    sync_with_capture_worker(app);
  }
  // At the exit: the typing thread is given a short time only, and the
  // accessibility requests end for good.
  virtual void stop_typing_thread(AppHandle) {}
  virtual void close_assisted_apps(AppHandle) {}

  // Recognition, accessibility and masking.
  virtual void warm_up_ocr(AppHandle) {}
  virtual void assist_foreground_app(AppHandle) {}
  virtual void enable_app_accessibility(AppHandle) {}
  virtual void forget_assisted_apps(AppHandle) {}
  virtual void set_sample_register(AppHandle) {}
  virtual void clear_sample_register(AppHandle) {}
  virtual std::uint16_t unblurred_kinds(AppHandle) { return 0; }
  virtual std::vector<std::string> unblurred_kind_names(AppHandle) { return {}; }
  virtual bool data_masking(AppHandle) { return false; }
  virtual bool full_resolution(AppHandle) { return false; }
  virtual std::optional<manifest::System> current_system(AppHandle) { return std::nullopt; }
  virtual void release_frame_url(const std::string& /*url*/) {}
  // The frames the frame protocol still serves, after a draft went into the library.
  virtual void clear_kept_frames(AppHandle) {}

  // Windows.
  virtual void hide_home_window(AppHandle) {}
  virtual void show_home_window(AppHandle) {}
  virtual void hide_main_window(AppHandle app);
  virtual void show_main_window(AppHandle app);
  virtual void hide_settings_window(AppHandle) {}
  virtual void hide_setup_window(AppHandle) {}
  virtual void hide_update_window(AppHandle) {}
  virtual void hide_app_windows(AppHandle app);
  // Which of Settings and the app's windows were on screen as a recording
  // put them away, and bringing those back once it has ended.
  virtual void note_windows_before_recording(AppHandle) {}
  virtual void bring_back_windows(AppHandle) {}
  virtual void dismiss_pane_card(AppHandle) {}
  virtual void show_recording_bar(AppHandle) {}
  virtual void hide_recording_bar(AppHandle) {}
  virtual void show_steps_with_bar(AppHandle) {}

  // Guided runs, the library link and the usage report.
  virtual bool guided_run_active() { return false; }
  virtual void end_guided_run(AppHandle) {}
  virtual std::optional<manifest::Linked> take_pending_link(AppHandle);
  virtual void give_back_link(AppHandle, manifest::Linked link);
  virtual void capture_report_event(const std::string& /*name*/, const json::Ordered& /*fields*/) {}
  virtual std::optional<bool> recognition_on_card() { return std::nullopt; }

  // Where recordings are made.
  virtual storage::Stored<std::filesystem::path> recordings_root();
};

// The start's permission latch: the restart flag is set by the privacy-pane
// flow while the asked flag is set; every read clears the asked flag.
class ReadinessLatch {
 public:
  struct Read {
    bool restart = false;
    bool asked = false;
  };
  Read read();
  void set_asked();
  // Only while the asked flag is set.
  void set_restart();

 private:
  std::mutex mutex_;
  bool restart_ = false;
  bool asked_ = false;
};

// The latch registered at set-up; reading it before stops the program.
void register_readiness_latch();
ReadinessLatch& readiness_latch();
// Tests: their own latch, or none.
void register_readiness_latch_for_tests(ReadinessLatch* latch);
// The registered latch, or none before set-up registered one.
ReadinessLatch* registered_readiness_latch();

// The plain refusal when another start got in first.
std::string_view session_already_active_error();

inline constexpr std::uint64_t kStepCeiling = 500;
inline constexpr std::uint64_t kSizeCeiling = 0x7fffffff;
inline constexpr std::uint64_t kLeastFreeWhileRecording = 0x40000000;
inline constexpr std::chrono::milliseconds kSaverPause{250};

// The end a failed write asks for: a full disk or quota is diskFull.
manifest::EndReason storage_end_reason(const storage::StorageError& error);
// The three ceilings of a recording, tested in this order.
std::optional<manifest::EndReason> ceiling_reached(std::uint64_t index, std::uint64_t bytes_before,
                                                   std::uint64_t length, std::optional<std::uint64_t> free);
// Numbers and appends one step; none unless recording.
std::optional<std::uint64_t> append_recorded_step(RecordingSession& session, const storage::GuideStep& capture,
                                                  const std::filesystem::path& frame);

// A stopped session made from a recording's folder and its manifest, with
// the counters it brings. Frames no kept step shows are deleted; nothing
// process-wide is touched.
struct RebuiltSession {
  RecordingSession record;
  manifest::Accounting counters;
  std::uint64_t bytes = 0;
};
RebuiltSession rebuild_session_from_manifest(storage::RecordingFolder folder, manifest::Manifest manifest,
                                             std::optional<json::Value> tree);
// The tree of the folder's manifest as it is on disk, kept so that the next
// write carries what this version does not know; none when unread.
std::optional<json::Value> stored_tree_of(const std::filesystem::path& dir);
// Whether the held folder is the one at `path`, compared as paths.
bool same_folder(const std::optional<storage::RecordingFolder>& held, const std::filesystem::path& path);

// How a capture may renew the last typing step: not at all, with the strict
// place test and no time limit, or with the loose test within 1.5 s.
enum class RefreshRequest : std::uint8_t { none, strict, timed };
inline constexpr std::uint64_t kTypingRefreshWindow = 1'500;

// The locked cores of the late reports; each gives the changed step. Only
// while recording, among the last steps.
std::optional<RecordedStep> fold_repeat_click(RecordingSession& session, records::Point click, records::Kind kind,
                                              std::uint64_t time);
std::optional<RecordedStep> attach_outcome_at_point(RecordingSession& session, double x, double y,
                                                    std::uint64_t since, records::Outcome outcome);
std::optional<RecordedStep> set_switch_state_at_point(RecordingSession& session, double x, double y,
                                                      std::uint64_t since, bool switched_on);
std::optional<RecordedStep> drag_step_at_point(RecordingSession& session, const std::optional<std::string>& place,
                                               double x, double y, std::uint8_t flag);
// The parked reports meet the step just appended; gives it when one changed it.
std::optional<RecordedStep> apply_parked_reports(RecordingSession& session, std::uint64_t now);
inline constexpr std::uint64_t kParkedFor = 10'000;
inline constexpr double kRepeatDistance = 8.0;
inline constexpr std::uint64_t kRepeatWindow = 5'000;

// How one manifest write went. A closed folder has nothing to write.
struct Written {};
struct NothingToWrite {};
using Saved = std::variant<Written, NothingToWrite, storage::StorageError>;

class Engine : public Service {
 public:
  explicit Engine(std::shared_ptr<SessionNeighbours> neighbours, SessionFlags& flags = session_flags());
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  StartAnswer begin_session(AppHandle app) override;
  // The tray's record-again item asks first: none when a start could go on,
  // else the start's own answer (a restart needed, or the chosen target gone).
  std::optional<json::Value> check_start_readiness(AppHandle app);
  std::optional<std::string> finish_session(AppHandle app) override;
  std::optional<std::string> pause_recording(AppHandle app) override;
  std::optional<std::string> resume_recording(AppHandle app) override;
  std::optional<std::string> discard_recording(AppHandle app) override;
  SessionView build_session_view() override;
  json::Ordered list_session_steps() override;
  std::optional<std::filesystem::path> recording_folder() override;
  StartAnswer arm_single_capture(AppHandle app, SingleCapture what) override;
  void cancel_armed_capture(AppHandle app) override;
  Activity activity() const override;
  void drop_untouched_editing_session(AppHandle app) override;
  void settle_before_restart() override;
  void finish_at_exit() override;

  // First-run setup and the global shortcuts, kept by the tray's side.
  Outcome<Nothing, FinishRefusal> finish_setup(AppHandle app) override;
  void open_setup_window(AppHandle app) override;
  void clear_setup_marker(AppHandle app) override;
  void setup_window_event(AppHandle app, platform::shell::WindowEvent& event) override;
  void shortcut_pressed(AppHandle app, const std::string& accelerator,
                        platform::shell::GlobalShortcuts::State state) override;
  bool is_registered_chord(const records::Held& held, std::string_view key) const override;
  ShortcutStates shortcuts(AppHandle app) override;
  Outcome<ShortcutStates, ShortcutRefusal> set_shortcut(AppHandle app, Which which, const std::string& keys) override;

  // Under the session lock: "recording" while a recording is under way,
  // "running" while a run is, "gone" when nothing is pending; otherwise the
  // run-under-way flag is set and the pending source handed over. The
  // slot's lock is taken inside the session lock.
  platform::Result<std::unique_ptr<runs::RunSource>, runs::RunStart> begin_run(runs::PendingRunSlot& slot);
  platform::Result<std::unique_ptr<runs::RunSource>, runs::RunStart> begin_run();
  // Clears the run-under-way flag.
  void run_ended() { flags_.run_under_way.store(false); }
  bool guided_run_under_way() const { return flags_.run_under_way.load(); }

  // Stops the hooks and writes what is pending, never waiting on the lock.
  void settle_session_at_exit(AppHandle app);
  // The frame file of a step by the name after the frame address's prefix.
  std::optional<std::filesystem::path> find_frame_of_url(std::string_view name);
  struct LiveContext {
    std::string id;
    std::optional<manifest::Linked> linked;
  };
  // Only while recording and not paused.
  std::optional<LiveContext> live_recording_context();

  // The capture worker's hand-over of one finished capture and its picture.
  void take_captured_step(AppHandle app, const storage::GuideStep& capture, std::string_view picture);
  // A capture that may only renew the picture of the last typing step; true
  // when it did, and the capture is used up.
  bool refresh_typing_step(AppHandle app, const storage::GuideStep& capture, std::string_view picture,
                           RefreshRequest request, std::uint64_t capture_time);
  // Facts about a click learnt after its step was announced.
  bool fold_repeat_and_announce(AppHandle app, records::Point click, records::Kind kind, std::uint64_t time);
  void attach_outcome_to_recent_step(AppHandle app, double x, double y, std::int64_t since,
                                     records::Outcome outcome) override;
  void report_switch_state(AppHandle app, double x, double y, std::uint64_t since, bool switched_on);
  void emit_drag_step(AppHandle app, std::optional<std::string> place, double x, double y, std::uint8_t flag);
  void count_dropped_click(AppHandle app, manifest::DropReason reason, std::uint64_t count);
  bool recording_under_way() const;
  // Recording and not paused: the hooks and the element side read it.
  bool capture_running() const override;
  std::optional<std::filesystem::path> frame_file_of_address(std::string_view frame_id) override;
  // The program's neighbours in place of the idle ones; before any other
  // call of the engine, as the calls read them without a lock.
  void install_neighbours(std::shared_ptr<SessionNeighbours> neighbours);
  void wake_manifest_saver(AppHandle app);
  // The review editing bodies' hold on the record: the session lock for the
  // whole edit and the record it guards. Lets go when dropped.
  struct HeldSession {
    std::unique_lock<std::mutex> lock;
    RecordingSession& record;
  };
  HeldSession hold_session() { return HeldSession{lock_session(), session_}; }
  // A frame address that no step shows any more.
  void release_frame_url(const std::string& url) { n_->release_frame_url(url); }
  // `session://state` with a view already built.
  void announce_view(AppHandle app, const json::Value& view) { n_->emit(app, "session://state", view); }

  // The view under the session lock.
  manifest::SessionView current_session_view();
  void announce_session_state(AppHandle app) override;
  manifest::StartAnswer start(AppHandle app);
  manifest::StartAnswer count_down_single_step(AppHandle app);
  manifest::StartAnswer arm(AppHandle app, const SingleCapture& what);
  manifest::SessionAnswer discard(AppHandle app);
  // With the lifecycle lock held by the caller, which it lets go.
  manifest::SessionView finish_session(AppHandle app, std::optional<manifest::EndReason> reason,
                                       std::unique_lock<std::mutex> lifecycle);
  // Never blocks: the first request wins and ends the recording on a short
  // thread of its own.
  void end_recording_for_reason(AppHandle app, manifest::EndReason reason);
  void stop_if_same_session(AppHandle app, std::uint64_t generation, manifest::EndReason reason);
  // The review window's return position of a dropped request, or none.
  struct Cancelled {
    std::optional<std::uint64_t> return_position;
  };
  std::optional<Cancelled> cancel_armed(AppHandle app);
  // `store` is the library store the guide lives in, when known.
  bool emit_editing_state(AppHandle app, const std::string& guide_id,
                          std::optional<std::filesystem::path> store = std::nullopt);

  // Start-up, before any window: the newest recording a crash left behind
  // comes back stopped, waiting in review.
  void recover_interrupted_recording(AppHandle app);
  // Burns the covers into the plain frames of the held folder at `folder`;
  // true when nothing is left to burn. Takes the session lock itself.
  bool bake_covered_frames(const std::filesystem::path& folder, bool only_if_uploaded);

  // At each start: the target watcher, when a target is recorded, and the
  // opening picture.
  void start_recording_watchers(AppHandle app, std::uint64_t generation);
  // The target watcher's body: every 500 ms, until capture stops or the
  // generation moves on.
  void watch_recording_target(AppHandle app, const capture::targets::LiveTarget& target, std::uint64_t generation);
  // Ends the recording of this generation on a thread of its own; false when
  // that thread could not start.
  bool spawn_session_end(AppHandle app, manifest::EndReason reason, std::uint64_t generation);

  // ---------------------------------------------------------- review side
  // A library guide copied into the folder of recordings (named by its id)
  // and held as a stopped session that edits that guide; the review window
  // comes up on it.
  Outcome<Nothing, SaveRefusal> open_guide_for_review(AppHandle app, const std::filesystem::path& library,
                                                      const std::string& id);
  // The held folder's name while a recording is held without an editing
  // mark; the start-up check of the editing note reads it.
  std::optional<std::string> held_recording_id();
  // The draft settled for storing: covers burnt in, the manifest written.
  // Gives the session lock still held.
  Outcome<PreparedSave, SaveRefusal> prepare_draft_for_saving();
  // The draft made into a guide of `library` (under its own id when it came
  // from one, or under `target_id` when given); gives the guide's id. On
  // failure the session keeps it all.
  Outcome<std::string, SaveRefusal> store_draft_in_library(AppHandle app, const std::filesystem::path& library,
                                                           std::optional<std::string> target_id = std::nullopt);
  // The draft's steps appended to an existing guide of `library`.
  Outcome<Nothing, SaveRefusal> add_draft_to_guide(AppHandle app, const std::filesystem::path& library,
                                                   const std::string& id);
  // The save panel's title and zoom switch; both wake the saver.
  Outcome<Nothing, review::EditRefusal> store_draft_title(AppHandle app, const std::string& title);
  Outcome<Nothing, review::EditRefusal> store_draft_zoom(AppHandle app, bool enabled);
  std::optional<DraftSnapshot> current_draft_snapshot();

  // The edits behind the review commands. They answer the draft's steps as
  // the session keeps them; the command writes the list for the pages, wakes
  // the saver and announces. Only the cover edit writes the manifest itself,
  // and the retake is the discard, which announces its own end.
  DraftSteps keep_recapture_in_session();
  DraftSteps undo_recapture_in_session();
  manifest::SessionAnswer retake_recapture_in_session(AppHandle app);
  Outcome<CoverAnswer, review::EditRefusal> apply_cover_edit(const review::CoverEdit& edit);
  Outcome<std::vector<review::TextHit>, review::EditRefusal> find_text_everywhere_in_session(
      const std::string& url, std::uint64_t at, const capture::ocr::TextRecognizer& recognizer);
  DraftSteps remove_recorded_step(std::uint64_t seq);

  // Tests: the record and the locks as they are.
  RecordingSession& record_for_tests() { return session_; }
  std::mutex& session_lock() { return session_mutex_; }
  static void fail_next_thread_starts_for_tests(int count);
  // The text of a manifest record; tests give one that fails.
  void set_manifest_writer_for_tests(std::function<std::string(const manifest::Manifest&, const json::Value*)> w) {
    auto lock = lock_session();
    manifest_writer_ = std::move(w);
  }
  int saves_for_tests() {
    auto lock = lock_session();
    return saves_for_tests_;
  }

 private:
  manifest::Manifest manifest_locked() const;
  // The save-now: the record as it stands written to the held folder.
  Saved save_session_manifest_locked();
  std::unique_lock<std::mutex> lock_session() { return std::unique_lock(session_mutex_); }
  manifest::SessionView view_locked() const;
  void publish_phase_locked();
  // Builds the view with the lock held, lets go of it and sends the view.
  void emit_state(AppHandle app, std::unique_lock<std::mutex>& session);
  void emit_view(AppHandle app, const manifest::SessionView& view);
  void restore_after_failed_start(AppHandle app, std::optional<manifest::Linked> link);
  void end_countdown_attempt(AppHandle app, std::optional<std::uint64_t> return_position);
  void hide_panels_for_recording(AppHandle app);
  std::optional<std::string> check_room_to_record(bool arming) const;
  const std::string& target_refusal_text(TargetRefusal refusal) const;
  // The click hook runs: the rest of a start, after the session lock.
  manifest::StartAnswer recording_began(AppHandle app, std::unique_lock<std::mutex>& session);
  void keep_settings_at_start(AppHandle app, bool header_too);
  void request_end(AppHandle app, manifest::EndReason reason);
  std::uint64_t count_drop(AppHandle app, manifest::DropReason reason, std::uint64_t count = 1);
  // The step event with the counters as they are now, then the saver's wake.
  void announce_step(AppHandle app, const RecordedStep& step);
  void manifest_saver(AppHandle app);
  bool saver_pause();
  void stop_saver();
  void clear_session_and_delete_folder_locked();
  // Empties the session after its draft went into the library; lets go of
  // the lock and gives the view.
  manifest::SessionView reset_session_after_save(AppHandle app, std::unique_lock<std::mutex>& session);
  // "session://review" at the start of the draft, and the review window up;
  // the first sends the state before.
  void show_review(AppHandle app);
  void announce_review(AppHandle app, const manifest::SessionView& view);
  // A rebuilt session's counters and its phase made the process's.
  void publish_rebuilt_counters_locked(const manifest::Accounting& counters, std::uint64_t bytes);
  // The refusal of an edit while a save is under way or the guide is on the server.
  std::optional<review::EditRefusal> edit_gate_locked() const;
  // A short thread of the engine's own; the engine waits for every such
  // thread before it goes. False when the thread could not be started.
  bool start_side_thread(std::function<void()> body);
  bool closing() const { return closing_.load(std::memory_order_acquire); }
  void wait_for_side_threads();

  std::shared_ptr<SessionNeighbours> n_;
  SessionFlags& flags_;
  std::mutex lifecycle_mutex_;
  std::mutex save_mutex_;
  mutable std::mutex session_mutex_;
  RecordingSession session_;
  std::mutex countdown_mutex_;
  std::condition_variable countdown_cv_;
  bool countdown_cancelled_ = false;
  std::function<std::string(const manifest::Manifest&, const json::Value*)> manifest_writer_;
  // The saver's wake channel of one message.
  std::mutex saver_mutex_;
  std::condition_variable saver_cv_;
  bool saver_wake_ = false;
  bool saver_stop_ = false;
  bool saver_started_ = false;
  std::thread saver_thread_;
  int saves_for_tests_ = 0;
  std::mutex side_mutex_;
  std::condition_variable side_cv_;
  int side_threads_ = 0;
  std::atomic<bool> closing_{false};
};

// The program's engine, behind the session commands.
Engine& session_service();

inline constexpr std::string_view kFrameAddressPrefix = "http://qmframe.localhost/";

// The refusal of `capture.noRoom`, looked up each time.
std::string no_room_message();
inline constexpr std::uint64_t kLeastFreeToStart = 2'147'483'648ull;
inline constexpr std::chrono::milliseconds kCountdown{3000};

}  // namespace recorder::session
