#pragma once

// The frame of a guided run: how a run starts and ends, the run's threads
// and their generation, the run card the overlay page reads, its presses
// and hit areas (the only parts of the overlay that take presses), the
// pointer loop that tells the page where the pointer is over them, the
// run's Escape, and the two pictures the qmrun scheme serves. What a run
// does step by step belongs to its follower; the frame drives it through
// the two interfaces below.
//
// Locks: the run lock guards the overlay state only while fields are
// copied or replaced; it is never held across a window call, a script, a
// channel or another lock, and never taken together with the pending-run
// slot's lock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/shell/shell.hpp"
#include "platform/threads.hpp"
#include "recorder/program/command.hpp"
#include "recorder/program/runs_service.hpp"
#include "recorder/records/marks.hpp"
#include "recorder/session/answers/run_card.hpp"
#include "recorder/session/runs/outline.hpp"
#include "recorder/storage/system/guide_pictures.hpp"

namespace recorder::steps {
class TypingWatch;
}

namespace recorder::runs {

using answers::CardArea;
using answers::RunProblem;
using records::Rect;

// ---------------------------------------------------------------- the run's side

// A guide's end as the completion card shows it.
struct RunDone {
  std::string guide;
  std::uint64_t steps = 0;
  bool operator==(const RunDone&) const = default;
};

// What the run hears while it is under way: the clicks of its own hook
// pair (points) and the reports of its typing watch. The frame keeps the
// hook and the watch and drops both after the loop; the watch is null when
// it could not start.
struct RunInputs {
  platform::threads::Receiver<records::Point> clicks;
  platform::threads::Receiver<bool> typing;
  steps::TypingWatch* typing_watch = nullptr;
};

// An opened run. The frame calls it from the run thread only: the presses
// queued since the last pass in arrival order, then one pass, until it is
// finished.
class RunFollower {
 public:
  virtual ~RunFollower() = default;
  // Once, before the first pass.
  virtual void take_inputs(RunInputs inputs) = 0;
  virtual void apply(CardPress press) = 0;
  virtual void pass() = 0;
  // The run is done or stopped.
  virtual bool finished() const = 0;
  // The guide's title and step count when the run ended done, else none.
  virtual std::optional<RunDone> done() const = 0;
};

// Who and which run a follower belongs to.
struct RunContext {
  AppHandle app;
  std::uint64_t generation = 0;
};

using OpenedRun = platform::Result<std::unique_ptr<RunFollower>, RunProblem>;

// The pending run as the frame receives it.
class RunSource {
 public:
  virtual ~RunSource() = default;
  // The title the first card shows.
  virtual std::string guide_title() const = 0;
  // Consumes the source: the run's follower, or why it cannot run.
  virtual OpenedRun open(RunContext context) && = 0;
};

// The pending slot's take (both sides live here, so no host operation).
std::unique_ptr<RunSource> take_pending_run();

// ---------------------------------------------------------------- frame state

inline constexpr const char* kRunCardWindow = "run-card";
inline constexpr std::size_t kRunPressCapacity = 16;
inline constexpr std::size_t kRunHitAreas = 8;
inline constexpr std::size_t kRunTypingCapacity = 64;
inline constexpr std::chrono::milliseconds kRunPass{33};
inline constexpr std::chrono::milliseconds kPointerPass{16};
inline constexpr std::chrono::milliseconds kEscapePair{1500};
// The ring's band round the target, as the page draws it: the spot margin
// and the ring's gap, line and glow.
inline constexpr double kRingBand = 28;

// The run generation: drive_guided_run and end_guided_run each add 1.
platform::threads::Generation& run_generation();

// The overlay's display in desktop points, none without an overlay.
std::optional<Rect> overlay_display();

// A display as runs see it, in desktop points.
struct RunDisplay {
  Rect bounds;
  Rect work_area;
  bool operator==(const RunDisplay&) const = default;
};
// The desktop's displays whose scale can be read, the primary first.
std::vector<RunDisplay> list_displays();
CardArea card_area_of(const RunDisplay& display);

// Whether (x, y), desktop points, lies on one of the overlay's hit areas,
// edges included.
bool is_on_run_overlay(double x, double y);

// The card now shown, none outside a run.
std::optional<answers::RunCard> current_run_card();
// Replaces the card of the run of `generation` and tells the page when it
// changed; nothing once that run is over.
void publish_run_card(AppHandle app, std::uint64_t generation, answers::RunCard card);

// Starts the pending run: "started", "recording", "running" or "gone".
RunStart drive_guided_run(AppHandle app);
// Ends the current run; the overlay is hidden, never closed.
void end_guided_run(AppHandle app);
// The run's last card: `problem` set for the problem card, else the
// completion card with `done`, or the run's end when `done` is none.
void emit_run_card(AppHandle app, std::uint64_t generation, std::optional<RunProblem> problem,
                   std::optional<RunDone> done);
// Puts the overlay over `display` (desktop points).
void open_run_overlay(AppHandle app, std::uint64_t generation, const Rect& display);
// Posts the keep-on-top task of the run of `generation`.
void post_keep_run_overlay_on_top(AppHandle app, std::uint64_t generation);
// The task itself: raises the overlay without activating it while
// `generation` is current. Main thread.
void keep_run_overlay_on_top(AppHandle app, std::uint64_t generation);

void press_run_card(AppHandle app, CardPress press);
void set_run_hit_areas(AppHandle app, std::vector<Rect> areas, std::optional<Rect> dock, bool screenshot);
// Escape while the run holds the one-key shortcut.
void close_run_screenshot(AppHandle app);

// The pointer loop, body of "guided-run-pointer".
void run_card_loop(AppHandle app, std::uint64_t generation);

// The script that hands the page a pointer position (or none).
std::string run_pointer_script(std::optional<std::pair<std::int64_t, std::int64_t>> at);
// A coordinate as the pointer loop sends it: rounded half away from zero,
// saturated to 64 bits, NaN as 0.
std::int64_t pointer_coordinate(double value);

// ---------------------------------------------------------------- qmrun

// 32 lowercase hexadecimal digits, fresh for every picture.
std::string new_picture_name();
// "http://qmrun.localhost/<name>".
std::string run_picture_address(std::string_view name);

// Reserves the screenshot slot for the step `step` of the run of
// `generation`; false when it already holds that step's picture (or one
// being prepared), so there is nothing to fetch.
bool reserve_run_screenshot(std::uint64_t generation, std::uint64_t step);
using ScreenshotFetch = std::function<std::optional<system::GuidePicture>()>;
// Runs "guided-run-shot": fetches the picture and stores it only while the
// slot is still reserved for (generation, step). Without `fetch` nothing
// starts. A thread that cannot start leaves the slot preparing.
void start_run_screenshot(std::uint64_t generation, std::uint64_t step, ScreenshotFetch fetch);
// The body of "guided-run-shot".
void run_screenshot_thread(std::uint64_t generation, std::uint64_t step, const ScreenshotFetch& fetch);
// The screenshot's address while the slot holds (generation, step) with a
// name, else none.
std::optional<std::string> run_screenshot_address(std::uint64_t generation, std::uint64_t step);
// The icon's address: the slot's name while it holds the same generation
// and key bytes, else a fresh name with `picture`.
std::string run_icon_address(std::uint64_t generation, std::string_view key,
                             std::shared_ptr<const system::GuidePicture> picture);

platform::shell::SchemeResponse serve_run_picture(const platform::shell::SchemeRequest& request);
platform::shell::SchemeHandler run_picture_scheme_handler();

// ---------------------------------------------------------------- the owner

// The runs owner of the recorder commands; the outline's command stays.
class RunService final : public OutlineService {
 public:
  RunStart start_run(AppHandle app) override;
  RunCardAnswer run_card() override;
  void run_press(AppHandle app, CardPress press) override;
  void run_hit_areas(AppHandle app, std::vector<records::Rect> areas, std::optional<records::Rect> dock,
                     bool screenshot) override;
  void close_run_screenshot(AppHandle app) override;
};
RunService& run_service();

// Tests: the frame's state emptied and the generation moved on.
void reset_run_frame_for_tests();

}  // namespace recorder::runs
