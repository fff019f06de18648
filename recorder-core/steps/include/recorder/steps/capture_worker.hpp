#pragma once

// The capture worker: the intake of clicks, chords and finished typing on
// the hook side, the capture thread that grabs each click's frame, the step
// thread that turns it into a finished step, the kept frames the pages load
// before the frame file is written, and the wait the session uses to let
// everything queued before a pause or stop pass through.
//
// Nothing on the hook side ever waits for the worker: every send is an
// offer that may be refused, and a refused click is counted.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "platform/threads.hpp"
#include "recorder/capture/displays/displays.hpp"
#include "recorder/capture/element/facts.hpp"
#include "recorder/capture/element/switch_state.hpp"
#include "recorder/program/steps_service.hpp"
#include "recorder/records/manifest/end.hpp"
#include "recorder/settings/never_recorded.hpp"
#include "recorder/steps/frame_assembly.hpp"
#include "recorder/steps/intake.hpp"
#include "recorder/steps/typing_watcher.hpp"
#include "recorder/storage/guide_steps.hpp"

namespace recorder::steps {

using capture::element::SwitchState;

inline constexpr std::size_t kCaptureQueue = 80, kStepQueue = 64, kSwitchQueue = 8, kKeptFrames = 3,
                              kMostPending = 10;
// How long a finish waits on threads that move on no further: longer than
// the slowest read of one dense frame is allowed.
inline constexpr std::chrono::seconds kFinishStall{120};

// Where a typed field lies now, asked of the element refresh worker: the
// first reply gives its box (or that it has none); the second, sent only
// once the first was taken, describes its element. `offered` tells a full
// queue from a worker that is gone.
struct FieldGeometry {
  platform::threads::Offer offered = platform::threads::Offer::closed;
  platform::threads::Receiver<std::optional<Box>> box;
  platform::threads::Receiver<capture::element::ElementLookup> element;
};

// What the worker needs around it. The program's side reaches the session,
// the live target, the grabbers, the element and secure-field workers and
// the masking; tests give their own.
class PipelineSide {
 public:
  virtual ~PipelineSide() = default;

  // The session's flags and its calls for clicks that did not become steps.
  virtual bool running() = 0;
  // Whether work taken before now still becomes steps: while the recording
  // is under way, paused or being finished, as opposed to stopped.
  virtual bool keeps_work() { return running(); }
  virtual bool stopping() = 0;
  virtual std::atomic<bool>& waiting_flag() = 0;
  virtual tables::UnblurredSet unblurred() = 0;
  virtual void count_dropped(AppHandle, manifest::DropReason, std::uint64_t count) = 0;
  virtual void count_ignored(AppHandle) = 0;
  virtual void end_recording(AppHandle, manifest::EndReason) = 0;
  virtual void announce_state(AppHandle) = 0;
  // Offers a double click to be folded into the step before; true when taken.
  virtual bool fold_repeat(AppHandle, records::Point /*click*/, const records::Kind&, std::int64_t /*captured_at*/) {
    return false;
  }
  virtual void take_step(AppHandle, const storage::GuideStep& step, std::string_view webp) = 0;

  // Where clicks count: inside the live target and on no own surface.
  virtual bool in_target(double x, double y, std::optional<std::uint32_t> process) = 0;
  virtual std::vector<Box> own_surfaces() = 0;
  virtual std::optional<std::uint32_t> own_process() = 0;

  // The click's frame, and what is asked of the other workers at the click.
  virtual capture::FrameOutcome grab(AppHandle, double x, double y) = 0;
  // A click's frame: the screen as it was at the press where the grabber
  // kept it, else a grab now.
  virtual capture::FrameOutcome grab_at_press(AppHandle app, double x, double y, std::uint32_t /*pressed_at*/) {
    return grab(app, x, y);
  }
  // A press was heard: the windows as they stand now are those its frame
  // shows, whatever the click opens or closes before the frame is asked for.
  virtual void note_press(std::uint32_t /*pressed_at*/) {}
  virtual std::optional<platform::threads::Receiver<capture::element::ElementLookup>> ask_element_lookup(
      double x, double y, std::optional<std::uint32_t> process, std::uint64_t generation) = 0;
  virtual capture::element::ElementLookup look_up_here(double x, double y, std::optional<std::uint32_t> process) = 0;
  // The pointer's place now, in points, and the top-level window under a
  // point now; none where it cannot be told.
  virtual std::optional<records::Point> pointer_position() { return std::nullopt; }
  virtual std::optional<std::uint64_t> window_at(double /*x*/, double /*y*/) { return std::nullopt; }
  // The app's process that a top-level window belongs to, read while the
  // window is there; none where it cannot be told.
  virtual std::optional<std::uint32_t> app_process_of(std::uint64_t /*window*/) { return std::nullopt; }
  // Whether a top-level window is a panel that may show the program's tray
  // icon or a popup menu of another process (one a tray host pops up for
  // it), read while the window is there.
  virtual bool tray_host_window(std::uint64_t /*window*/) { return false; }
  // `carried` is the box the typing record knows, kept by the worker as
  // the answer for a field it can no longer read.
  virtual FieldGeometry ask_field_geometry(const FieldSnapshot& field, std::optional<Box> carried,
                                           std::uint64_t generation) = 0;
  // Whether the process belongs to a program the user never records.
  virtual bool never_recorded_process(std::uint32_t /*process*/) { return false; }
  virtual SecureCheck ask_secure_check(const masking::SecureCheckRequest& request, std::uint64_t generation) = 0;
  virtual std::optional<MaskedFrame> mask(CapturedFrame frame, std::span<const Box> blur,
                                          tables::UnblurredSet unblurred) = 0;

  // Naming: the language and the app of a process.
  virtual contracts::UiLanguage language() = 0;
  virtual std::optional<std::string> app_identity(std::uint32_t process) = 0;
  virtual std::optional<std::string> app_version(std::uint32_t /*process*/) { return std::nullopt; }
  // The name of the app a process runs, as a step says it.
  virtual std::optional<std::string> app_name(std::uint32_t /*process*/) { return std::nullopt; }

  // The switch under a point read again, and a change of it told to the
  // session for the step captured at `since`.
  virtual SwitchState switch_state_at(std::uint32_t /*process*/, double /*x*/, double /*y*/) {
    return SwitchState::undecided;
  }
  virtual void report_switch_state(AppHandle, records::Point /*click*/, std::int64_t /*since*/, SwitchState) {}

  // What a click opened; extended for a repeat, forgotten by a chord.
  virtual void watch_outcome(AppHandle, records::Point, std::uint32_t /*process*/) {}
  virtual void extend_outcome_watch() {}
  virtual void forget_outcome_watch() {}

  // Whether the point lies on the program's own open tray menu.
  virtual bool on_own_tray_menu(double /*x*/, double /*y*/) { return false; }
  // Whether a click at the point, taken at `captured_at` (ms since 1970),
  // was on the program's tray icon or its menu as a tray host that draws
  // them itself shows them: asked once the click's picture is ready, when
  // the menu the click picked from has closed; `at_press` is what
  // `tray_host_window` said of the window under the press, where it was heard.
  virtual bool clicked_own_tray(double /*x*/, double /*y*/, std::int64_t /*captured_at*/,
                                std::optional<bool> /*at_press*/) {
    return false;
  }
  // A typing step that may only renew the picture of the last typing step
  // (`strict` for typing that went on in the same field, else within a
  // short time of `since`); true when it did and the step is used up.
  virtual bool refresh_typing(AppHandle, const storage::GuideStep& /*step*/, std::string_view /*webp*/,
                              bool /*strict*/, std::uint64_t /*since*/) {
    return false;
  }
  // A kept click handed to the checks of published steps.
  virtual void queue_step_check(std::optional<std::uint32_t> /*process*/, std::optional<std::string_view> /*app*/,
                                double /*x*/, double /*y*/, std::int64_t /*click_ms*/) {}
  // The windows a press or a drop is looked for in, front to back: the
  // live target's, else every visible window.
  virtual std::vector<settings::WindowArea> window_list() { return {}; }
  // A drag reported for the step of the press at `click`: the place it
  // was dropped on, and whether it moved the pressed window.
  virtual void emit_drag(AppHandle, std::optional<std::string> /*place*/, records::Point /*click*/, bool /*moved*/) {}
  // What the typing watcher reads of the desktop and the session; none
  // leaves a recording without typing steps.
  virtual std::shared_ptr<TypingWatchSide> typing_side() { return nullptr; }
};


// One click or typing record the worker has taken and not yet turned into
// a step or counted: it travels with its job and lets go when the job is
// done with, whichever way that happens.
class WorkToken {
 public:
  WorkToken() = default;
  explicit WorkToken(std::shared_ptr<std::atomic<std::uint64_t>> count) : count_(std::move(count)) {
    if (count_) count_->fetch_add(1, std::memory_order_acq_rel);
  }
  WorkToken(WorkToken&& other) noexcept : count_(std::move(other.count_)) { other.count_.reset(); }
  WorkToken& operator=(WorkToken&& other) noexcept {
    if (this != &other) {
      release();
      count_ = std::move(other.count_);
      other.count_.reset();
    }
    return *this;
  }
  WorkToken(const WorkToken&) = delete;
  WorkToken& operator=(const WorkToken&) = delete;
  ~WorkToken() { release(); }

 private:
  void release() {
    if (count_) count_->fetch_sub(1, std::memory_order_acq_rel);
    count_.reset();
  }
  std::shared_ptr<std::atomic<std::uint64_t>> count_;
};

// What the intake asked at the click, travelling with the hook side's job.
struct ClickExtras {
  std::optional<platform::threads::Receiver<capture::element::ElementLookup>> lookup;
  // The top-level window under the press when it was heard; an answer
  // about another window describes the screen after the click.
  std::optional<std::uint64_t> pressed_window;
  // Whether that window was a tray host's panel or menu.
  std::optional<bool> pressed_on_tray_host;
  std::optional<SecureCheck> secure;
  records::Held held;
  std::int64_t captured_at = 0;
  std::uint64_t generation = 0;
  WorkToken work;
};

// How far the finishing of the work taken before a stop has come.
struct FinishProgress {
  std::uint64_t left = 0;
  std::uint64_t total = 0;
};

class CaptureWorker : public CaptureIntake {
 public:
  explicit CaptureWorker(std::shared_ptr<PipelineSide> side);
  ~CaptureWorker() override;
  CaptureWorker(const CaptureWorker&) = delete;
  CaptureWorker& operator=(const CaptureWorker&) = delete;

  void queue_click(AppHandle app, const ClickIntake& click) override;
  // Asks for the element under the press at once; the click of the same
  // press and point takes that answer instead of asking again.
  void press_heard(AppHandle app, records::Point point, std::uint32_t pressed_at) override;
  // Once the pointer has been still for a moment, the element under it is
  // asked for; a press at that point on that window takes the answer, until
  // the pointer has left that point.
  void pointer_moved(AppHandle app) override;
  void note_button_release(AppHandle app, records::Point point) override;
  void queue_key_chord(AppHandle app, const ChordIntake& chord) override;
  void queue_key_record(AppHandle app, TypingRecord record) override;
  bool offer_capture_job(ClickJob job) override;
  void run_typing_watcher(AppHandle app, std::shared_ptr<const std::atomic<bool>> stop,
                          std::shared_ptr<const std::atomic<bool>> discard) override;

  // Returns once everything queued before has passed both threads, or when
  // it gives up: 30 s in all, or 8 s without either thread moving on.
  void sync_with_capture_worker() { (void)sync_and_tell(); }
  // The same, telling whether the answer came (false when it gave up).
  bool sync_and_tell();
  // Returns once every click and typing record taken before the call has
  // become a step or been counted, however long that takes while the
  // threads move on; `progress` hears how many are left of how many each
  // time that changes. Gives up (false) when nothing moved for
  // `kFinishStall`, or as soon as `cancelled` says so.
  bool finish_taken_work(const std::function<void(FinishProgress)>& progress,
                         const std::function<bool()>& cancelled);
  // Clicks and typing records taken and not yet done with.
  std::uint64_t work_in_flight() const { return in_flight_->load(std::memory_order_acquire); }

  // Kept frames, the generation and the frame shape, under one lock.
  void clear_kept_frames();
  enum class Keep { kept, stale, nothing };
  Keep keep_step_frame(std::string frame_id, std::shared_ptr<const std::string> webp, std::uint64_t generation,
                       bool has_marks);
  // A copy of a kept frame's bytes; ids are compared byte for byte.
  std::optional<std::string> kept_frame(std::string_view frame_id) const;
  bool forget_kept_frame(std::string_view frame_id);
  std::uint64_t generation() const;

  // Tests: what the worker holds.
  std::uint64_t frame_budget_in_flight() const { return budget_.load(); }
  std::uint64_t pending_for_tests() const { return pending_.load(); }
  std::vector<std::string> kept_ids_for_tests() const;
  // Where the pointer-rest answer held now was read, if one is held.
  std::optional<records::Point> rest_point_for_tests();
  bool threads_started() const { return capture_worker_.started(); }

 private:
  struct TypingMessage {
    AppHandle app;
    TypingRecord record;
    std::uint64_t generation = 0;
    WorkToken work;
  };
  struct SyncMessage {
    platform::threads::Sender<bool> reply;
  };
  using CaptureMessage = std::variant<TypingMessage, ClickJob, SyncMessage>;
  struct StepJob;
  using StepMessage = std::variant<std::shared_ptr<StepJob>, SyncMessage>;
  // A plain click on a switch, read again a second after it.
  struct SwitchCheck {
    AppHandle app;
    std::uint32_t process = 0;
    records::Point point;
    std::int64_t captured_at = 0;
    SwitchState recorded = SwitchState::undecided;
  };

  bool admit_while_waiting(AppHandle app);
  std::optional<platform::threads::Sender<CaptureMessage>> capture_sender();
  template <class Msg>
  std::optional<platform::threads::Sender<Msg>> counted_sender(platform::threads::OnceWorker<Msg>& worker);
  void handle_click_job(ClickJob& job);
  void handle_typing(TypingMessage& message);
  // Finished typing becomes a typing step: on the frame of the click job
  // being built when its field lies on that frame, else on its own.
  void flush_key_record(TypingMessage& message, StepJob* with);
  std::variant<CapturedFrame, FrameFailure> grab_frame(AppHandle app, double x, double y, std::uint64_t generation,
                                                      std::optional<std::uint32_t> pressed_at = std::nullopt);
  void hand_job_to_step_thread(std::shared_ptr<StepJob> job);
  void run_step_job(StepJob& job);
  ShapeSlot shape_slot();
  // After a release far from its press: whether the drag moved the pressed
  // window, and where it was dropped.
  void follow_drag(AppHandle app, records::Point press, std::optional<settings::WindowArea> pressed,
                   std::optional<platform::threads::Receiver<capture::element::ElementLookup>> release,
                   std::uint64_t generation);
  // The element under a pointer that has come to rest.
  void look_at_rest(std::uint64_t generation);
  // A move that took the pointer from where it rested drops the rest's
  // answer; input that reports a move without one (a tap's own events, a
  // pointer set where it already is) keeps it.
  void drop_rest_if_left();
  // 0 the capture thread, 1 the step thread, 2 the switch re-check, 3 the
  // drag threads, 4 the pointer-rest thread.
  void thread_began(int which);
  void thread_ended(int which);

  std::shared_ptr<PipelineSide> side_;
  std::atomic<std::uint64_t> processed_{0};
  std::atomic<std::uint64_t> pending_{0};
  std::atomic<std::uint64_t> waited_generation_{0};
  std::atomic<std::uint64_t> budget_{0};
  std::shared_ptr<std::atomic<std::uint64_t>> in_flight_ = std::make_shared<std::atomic<std::uint64_t>>(0);

  mutable std::mutex state_mutex_;
  std::deque<std::pair<std::string, std::shared_ptr<const std::string>>> kept_;
  std::uint64_t generation_ = 0;
  std::optional<FrameShape> shape_;

  struct Press {
    records::Point point;
    std::optional<settings::WindowArea> window;
    std::uint64_t generation = 0;
  };
  std::mutex press_mutex_;
  std::optional<Press> press_;

  // The element lookup asked for at the last press heard.
  struct PressLookup {
    std::uint32_t pressed_at = 0;
    records::Point point;
    std::uint64_t generation = 0;
    platform::threads::Receiver<capture::element::ElementLookup> lookup;
    std::optional<std::uint64_t> window;
  };
  std::mutex press_lookup_mutex_;
  std::optional<PressLookup> press_lookup_;
  // The window under the last press heard, kept when its lookup could not
  // be asked: the lookup its click asks later is held to it all the same.
  struct PressWindow {
    std::uint32_t pressed_at = 0;
    std::uint64_t generation = 0;
    std::optional<std::uint64_t> window;
    // Its app's process, read at the press: a dialog the click closes is
    // gone by the time the click is interpreted.
    std::optional<std::uint32_t> process;
    bool on_tray_host = false;
  };
  std::optional<PressWindow> press_window_;

  // The lookup asked for where the pointer last came to rest.
  struct RestMove {
    std::uint64_t generation = 0;
  };
  struct RestLookup {
    records::Point point;
    std::optional<std::uint64_t> window;
    std::uint64_t generation = 0;
    std::chrono::steady_clock::time_point asked_at;
    platform::threads::Receiver<capture::element::ElementLookup> lookup;
    // Whether it still stands for a press or a look at `at` of this
    // generation: the same point, and asked a moment ago at most.
    bool serves(std::uint64_t gen, records::Point at) const;
  };
  std::mutex rest_mutex_;
  std::optional<RestLookup> rest_;
  std::uint64_t presses_ = 0;

  std::mutex menu_mutex_;
  std::optional<std::pair<std::string, std::int32_t>> menu_item_;

  std::mutex start_mutex_;
  bool closing_ = false;
  std::mutex alive_mutex_;
  std::condition_variable alive_cv_;
  std::array<int, 5> alive_{};

  platform::threads::OnceWorker<CaptureMessage> capture_worker_;
  platform::threads::OnceWorker<StepMessage> step_worker_;
  platform::threads::OnceWorker<SwitchCheck> switch_worker_;
  platform::threads::OnceWorker<RestMove> rest_worker_;
};

// The program's own shown windows in points, each converted by the display
// that holds it, then the tray icon's rectangle when it is known (kept in
// points already). Clicks inside are the program's own.
std::vector<Box> own_surface_rects(platform::desktop::Desktop& desktop);

// The element's facts as a step stores them; the name and identifier are
// left out when they hold personal information the recording blurs.
storage::GuideElement guide_element_of(const capture::element::ElementFacts& facts, tables::UnblurredSet unblurred);

// The screen around a frame's recognised text, as naming screens a label
// with it: the frame's origin and scale, every display in points (numbered
// in the desktop's order) with those the frame shows, and the windows the
// frame carries, front to back.
void place_frame_text(capture::naming::MaskedFrameText& text, const CapturedFrame& frame,
                      std::span<const capture::displays::MonitorSample> monitors);

// Whether a click at the point (in points) at `captured_at` was one a tray
// host that draws the program's icon itself turned into a use of the icon
// or its menu: the host was heard using it from a second before the click
// to two seconds after, and the click lay on a panel or on a popup menu of
// another process: the window under the press, where `at_press` tells of
// it (a menu closes as its item is picked), else the one under the point now.
bool click_met_tray_host(platform::desktop::Desktop& desktop, double x, double y, std::uint64_t captured_at,
                         std::optional<bool> at_press = std::nullopt);
// Whether a top-level window is a panel or a popup menu of a process other
// than this one.
bool is_tray_host_window(platform::desktop::Desktop& desktop, std::uint64_t window);

// A step frame masked as the program masks it: the recording's sample
// register and the one text recogniser. None when it cannot be masked.
std::optional<MaskedFrame> mask_step_frame(CapturedFrame frame, std::span<const Box> blur,
                                           tables::UnblurredSet unblurred);

// The worker's side in the program: the session, the live target, the
// desktop, the never-recorded programs and the element and secure-field
// workers.
std::shared_ptr<PipelineSide> program_pipeline_side();
// Tests: each frame the program's side masks takes this much longer, as on
// a machine whose recogniser cannot keep up with the clicks.
void slow_masking_for_tests(std::chrono::milliseconds extra);
// The program's worker over the program's side, made on first use.
CaptureWorker& capture_worker();
// Installs the program's worker as the capture intake and registers the
// clearing of its kept frames with the recording folders.
void install_capture_pipeline();

}  // namespace recorder::steps
