#pragma once

// Following the user through a run of a journey: one pass per turn of the
// run loop takes the clicks and typing since the last pass, judges them
// through the step machine, keeps the step's control located (a full
// locate, then a cheap refresh of the found element), looks ahead for
// steps the user already reached, handles pointing out a fix, and
// publishes the run card when anything on it changed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/threads.hpp"
#include "recorder/capture/element/facts.hpp"
#include "recorder/capture/element/locate.hpp"
#include "recorder/capture/hooks/shortcut_text.hpp"
#include "recorder/capture/outcome/watch.hpp"
#include "recorder/session/answers/run_card.hpp"
#include "recorder/session/runs/fixes.hpp"
#include "recorder/session/runs/frame.hpp"
#include "recorder/session/runs/journey.hpp"
#include "recorder/session/runs/machine.hpp"

namespace recorder::runs {

using capture::element::ElementNode;

// Answer kinds of a locate.
inline constexpr std::uint8_t kStepFound = 0, kStepFoundInMenu = 1, kStepNotRunning = 2, kStepMissing = 3,
                              kStepBehind = 4, kStepWait = 5, kStepNoMatch = 6, kStepSeveral = 7, kStepFoundOther = 8;
bool is_found_kind(std::uint8_t kind);

// One locate's answer, in desktop points.
struct StepLocated {
  std::uint8_t kind = kStepNoMatch;
  std::optional<std::size_t> revealFirst;
  records::Rect rect{};
  std::optional<ElementNode> element;
  // The process of the found control, and of the step's app.
  std::optional<std::uint32_t> owner;
  std::optional<std::uint32_t> app_process;
  // Kinds 1, 6 and 7: the open menu's rectangle (for a step outside a menu,
  // the window's).
  std::optional<records::Rect> menu;
  std::vector<records::Rect> lookAlikes;
  std::optional<std::chrono::nanoseconds> wait;
};

// Where the picture of a step recorded without its control shows the
// click, on the live screen: the ring's rectangle and the click point, in
// the front window of the app that has the size of the window the picture
// shows, or where the click was when the picture shows a whole display.
struct ShownPlace {
  records::Rect rect{};
  records::Point point{};
  records::Rect window{};
};
std::optional<ShownPlace> place_in_picture(const JourneyPayload& step, const std::vector<records::Rect>& windows,
                                           const std::vector<RunDisplay>& displays);

// What element inspection is asked for a step.
capture::element::LocateStep locate_step_of(const JourneyPayload& step);
StepLocated step_located_of(capture::element::LocatedControl control);
// Looks for the step's control until `deadline` or until the run of
// `generation` is over; none when the run is over. Without `progress` a
// look that ran out of time answers what it had by then; with it, such a
// look answers none and keeps its place there for the next look.
std::optional<StepLocated> locate_step_control(const JourneyPayload& step, RunInstant deadline,
                                               std::uint64_t generation,
                                               capture::element::LookProgress* progress = nullptr);
// 0 off, 1 on, 2 unknown.
std::uint8_t read_toggle_state(capture::element::ElementReader& reader, const ElementNode& element);

// The steps after `step` the user may reach without the run: a chain of
// menu steps in one app and the step after it.
std::vector<std::uint64_t> look_ahead_list(const Journey& journey, std::uint64_t step);

using AheadRequest = std::vector<std::uint64_t>;
struct AheadAnswer {
  std::vector<std::uint64_t> indices;
  std::vector<bool> found;
};
inline constexpr std::size_t kAheadRequests = 1;
inline constexpr std::size_t kAheadAnswers = 4;
using AheadLocate = std::function<std::optional<StepLocated>(const JourneyPayload&, RunInstant, std::uint64_t)>;
// Body of "guided-run-ahead": answers each request while the run of
// `generation` lasts and both channels are open.
void run_ahead_thread(JourneyShare journey, std::uint64_t generation, platform::threads::Receiver<AheadRequest> requests,
                      platform::threads::Sender<AheadAnswer> answers, const AheadLocate& locate);
struct AheadChannels {
  platform::threads::Sender<AheadRequest> requests;
  platform::threads::Receiver<AheadAnswer> answers;
};

// What the follower asks of the desktop and of the run's frame.
struct FollowServices {
  std::function<RunInstant()> now;
  std::function<void(std::chrono::nanoseconds)> sleep;
  std::function<bool()> current;
  // A look at the step's control; one that ran out of time answers none
  // and keeps its place in `progress`, which the follower keeps for the
  // step.
  std::function<std::optional<StepLocated>(const JourneyPayload&, RunInstant deadline,
                                           capture::element::LookProgress& progress)>
      locate;
  // AXPosition and AXSize of the watched element.
  std::function<std::optional<records::Rect>(const ElementNode&)> read_frame;
  std::function<std::uint8_t(const ElementNode&)> read_toggle;
  std::function<std::optional<std::uint32_t>()> foreground_process;
  std::function<capture::outcome::WindowSnapshot(std::uint32_t process)> snapshot;
  std::function<capture::windows::WindowKind(capture::outcome::WindowSnapshot&)> appeared;
  std::function<bool(capture::outcome::WindowSnapshot&, capture::windows::WindowKind)> has_appeared;
  std::function<capture::hooks::HeldParts(const capture::naming::KeyChord&)> held;
  std::function<capture::element::ElementLookup(double x, double y, std::int32_t process)> element_at;
  std::function<tables::UnblurredSet()> unblurred;
  std::function<bool(double x, double y)> on_overlay;
  std::function<std::vector<RunDisplay>()> displays;
  // The visible top-level windows of a process, front to back, in desktop
  // points.
  std::function<std::vector<records::Rect>(std::uint32_t process)> app_windows;
  std::function<void(const records::Rect&)> open_overlay;
  std::function<void(const answers::RunCard&)> publish;
  std::function<void()> keep_on_top;
  std::function<void(const std::string& key, bool focus)> open_app;
  std::function<void(std::function<void()>)> spawn_repair;
  std::function<std::optional<AheadChannels>(JourneyShare)> start_ahead;
  std::function<void(std::uint64_t step, const std::string& screenshot)> screenshot;
  std::function<std::optional<std::string>(std::uint64_t step)> screenshot_address;
  std::function<std::string(const std::string& key, const std::shared_ptr<const system::GuidePicture>&)> icon_address;
};

// Over the installed desktop and the run frame, for the run of `context`;
// the step pictures come from `pictures`.
FollowServices program_follow_services(RunContext context, std::shared_ptr<const system::RunGuideSource> pictures);

// Body of "guided-run-repair".
void record_repair(const RepairSink& sink, const Journey& journey, std::uint64_t index, const PickedControl& picked,
                   const std::vector<RevealClick>& reveal);

// The follower of one run over `services`.
std::unique_ptr<RunFollower> make_journey_follower(JourneyShare journey, std::shared_ptr<const RepairSink> sink,
                                                   FollowServices services);

// The pending run of a library guide.
std::unique_ptr<RunSource> make_library_run_source(RunPayload payload);

}  // namespace recorder::runs
