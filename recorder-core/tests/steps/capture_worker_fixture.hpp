#pragma once

// The capture worker's tests' side of the pipeline: a fake side that
// records what it is given, and the worker running over it on a fake clock.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/clock.hpp"
#include "recorder/capture/input_marks.hpp"
#include "recorder/masking/redact.hpp"
#include "recorder/steps/capture/hooks/typing.hpp"
#include "recorder/steps/capture_worker.hpp"
#include "steps/steps_fixture.hpp"

namespace recorder::steps::capture_worker_fixture {

using namespace std::chrono_literals;
using manifest::DropReason;
using manifest::EndReason;
using steps::testing::ClockPump;
using steps::testing::plain_frame;
namespace element = capture::element;

inline constexpr std::uint32_t kApp = 200;
inline constexpr std::uint32_t kOwn = 100;

class FakeSide final : public PipelineSide {
 public:
  bool running() override { return run.load(); }
  // Paused or being finished: not running, and still taking the steps of
  // the work taken before.
  bool keeps_work() override { return run.load() || keeps.load(); }
  bool stopping() override { return stop.load(); }
  std::atomic<bool>& waiting_flag() override { return waiting; }
  tables::UnblurredSet unblurred() override { return 0; }
  void count_dropped(AppHandle, DropReason reason, std::uint64_t count) override {
    std::lock_guard lock(mutex);
    drops[reason] += count;
  }
  void count_ignored(AppHandle) override { ++ignored; }
  void end_recording(AppHandle, EndReason reason) override {
    std::lock_guard lock(mutex);
    ends.push_back(reason);
  }
  void announce_state(AppHandle) override { ++announced; }
  bool fold_repeat(AppHandle, records::Point, const records::Kind&, std::int64_t) override { return fold.load(); }
  void take_step(AppHandle, const storage::GuideStep& step, std::string_view webp) override {
    std::lock_guard lock(mutex);
    steps.push_back(step);
    bytes.emplace_back(webp);
  }
  bool in_target(double x, double, std::optional<std::uint32_t>) override { return x < 1000; }
  std::vector<Box> own_surfaces() override { return {{900, 0, 100, 100}}; }
  std::optional<std::uint32_t> own_process() override { return kOwn; }

  capture::FrameOutcome grab_at_press(AppHandle app, double x, double y, std::uint32_t pressed_at) override {
    {
      std::lock_guard lock(mutex);
      at_presses.push_back(pressed_at);
    }
    return grab(app, x, y);
  }
  std::vector<std::uint32_t> pressed_frames() {
    std::lock_guard lock(mutex);
    return at_presses;
  }
  capture::FrameOutcome grab(AppHandle, double x, double y) override {
    ++grabs;
    if (grab_script) return grab_script(x, y);
    auto frame = plain_frame(1000, 600, 120);
    return frame;
  }
  std::optional<platform::threads::Receiver<element::ElementLookup>> ask_element_lookup(
      double x, double y, std::optional<std::uint32_t>, std::uint64_t) override {
    ++element_asks;
    auto [tx, rx] = platform::threads::bounded_channel<element::ElementLookup>(1);
    if (element_reply) {
      auto answer = element_reply(x, y);
      if (hold_element_replies) {
        std::lock_guard lock(mutex);
        held_replies.push_back(std::move(tx));
      } else {
        (void)tx.try_send(std::move(answer));
      }
    }
    return std::move(rx);
  }
  element::ElementLookup look_up_here(double, double, std::optional<std::uint32_t>) override { return {}; }
  std::optional<records::Point> pointer_position() override {
    std::lock_guard lock(mutex);
    return pointer;
  }
  std::optional<std::uint64_t> window_at(double, double) override {
    std::lock_guard lock(mutex);
    return under;
  }
  std::optional<std::uint32_t> app_process_of(std::uint64_t window) override {
    std::lock_guard lock(mutex);
    if (under && window == *under) return kApp;
    return std::nullopt;
  }
  FieldGeometry ask_field_geometry(const FieldSnapshot&, std::optional<Box> carried, std::uint64_t) override {
    auto [box_tx, box_rx] = platform::threads::bounded_channel<std::optional<Box>>(1);
    auto [element_tx, element_rx] = platform::threads::bounded_channel<element::ElementLookup>(1);
    FieldGeometry out{geometry_offer.load(), std::move(box_rx), std::move(element_rx)};
    if (out.offered != platform::threads::Offer::sent) return out;
    switch (geometry) {
      case Geometry::answers: {
        const auto now = moved_to ? moved_to : carried;
        (void)box_tx.try_send(now);
        if (now) (void)element_tx.try_send(element_reply(now->x + now->width / 2, now->y + now->height / 2));
        break;
      }
      case Geometry::no_box: (void)box_tx.try_send(std::nullopt); break;
      case Geometry::holds: {
        std::lock_guard lock(mutex);
        held_geometry.push_back(std::move(box_tx));
        break;
      }
      case Geometry::drops: break;
    }
    return out;
  }
  bool never_recorded_process(std::uint32_t process) override { return process == never_recorded; }
  SecureCheck ask_secure_check(const masking::SecureCheckRequest&, std::uint64_t) override {
    auto [tx, rx] = platform::threads::bounded_channel<masking::SecureFinding>(1);
    (void)tx.try_send(masking::SecureFinding{{}, {}, true});
    return SecureCheck(std::move(rx));
  }
  std::optional<MaskedFrame> mask(CapturedFrame frame, std::span<const Box> blur, tables::UnblurredSet unblurred) override {
    if (mask_hook) mask_hook();
    {
      std::lock_guard lock(mutex);
      blurred.insert(blurred.end(), blur.begin(), blur.end());
    }
    if (real_masking) {
      // The program's masking with a recogniser that reads no text, or
      // that runs out of time.
      const capture::ocr::TextRecognizer reads_nothing = [this](const auto&, const auto&) {
        if (reads_time_out) return capture::ocr::OcrAnswer(capture::ocr::OcrError::TimedOut);
        return capture::ocr::OcrAnswer(std::vector<capture::ocr::RecognizedLine>{});
      };
      auto redacted = masking::redact_frame(std::move(frame), blur, unblurred, nullptr, reads_nothing);
      if (!redacted) return std::nullopt;
      return MaskedFrame{std::move(redacted->frame), std::move(redacted->marks), {}, redacted->text_unread};
    }
    MaskedFrame out{std::move(frame), {}, {}};
    for (const auto& b : blur) {
      out.marks.push_back({records::MarkKind::password, std::uint32_t(b.x), std::uint32_t(b.y),
                           std::uint32_t(b.width), std::uint32_t(b.height)});
    }
    return out;
  }
  contracts::UiLanguage language() override { return contracts::UiLanguage::en; }
  std::optional<std::string> app_identity(std::uint32_t) override { return "org.example.Editor"; }
  std::optional<std::string> app_name(std::uint32_t process) override {
    if (process == kApp) return "Editor";
    return std::nullopt;
  }
  SwitchState switch_state_at(std::uint32_t, double, double) override { return SwitchState::on; }
  void report_switch_state(AppHandle, records::Point, std::int64_t since, SwitchState state) override {
    std::lock_guard lock(mutex);
    switched.emplace_back(since, state);
  }

  bool on_own_tray_menu(double x, double) override { return x < 20; }
  // A tray host that draws the icon itself answered clicks low on screen,
  // or on the window `host_window` names, as it was at the press.
  bool tray_host_window(std::uint64_t window) override { return window == host_window.load(); }
  bool clicked_own_tray(double, double y, std::int64_t, std::optional<bool> at_press) override {
    return tray_host_answers.load() && at_press.value_or(y > 700);
  }
  std::atomic<bool> tray_host_answers{false};
  std::atomic<std::uint64_t> host_window{0};
  bool refresh_typing(AppHandle, const storage::GuideStep&, std::string_view, bool strict,
                      std::uint64_t since) override {
    std::lock_guard lock(mutex);
    refreshes.emplace_back(strict, since);
    return renews.load();
  }
  void queue_step_check(std::optional<std::uint32_t> process, std::optional<std::string_view> app, double x, double y,
                        std::int64_t click_ms) override {
    std::lock_guard lock(mutex);
    checks.push_back({process, app ? std::optional<std::string>(*app) : std::nullopt, x, y, click_ms});
  }
  std::vector<settings::WindowArea> window_list() override {
    std::lock_guard lock(mutex);
    return windows;
  }
  void emit_drag(AppHandle, std::optional<std::string> place, records::Point click, bool moved) override {
    std::lock_guard lock(mutex);
    drags.push_back({std::move(place), click, moved});
  }

  std::uint64_t drops_of(DropReason reason) {
    std::lock_guard lock(mutex);
    return drops[reason];
  }
  std::size_t step_count() {
    std::lock_guard lock(mutex);
    return steps.size();
  }

  std::atomic<bool> run{true};
  std::atomic<bool> keeps{false};
  std::function<void()> mask_hook;
  std::atomic<bool> stop{false};
  std::atomic<bool> waiting{false};
  std::atomic<bool> fold{false};
  std::atomic<int> ignored{0};
  std::atomic<int> announced{0};
  std::atomic<int> grabs{0};
  std::atomic<int> element_asks{0};
  // Where the pointer is and the top-level window under it.
  std::optional<records::Point> pointer;
  std::optional<std::uint64_t> under;
  std::function<capture::FrameOutcome(double, double)> grab_script;
  std::function<element::ElementLookup(double, double)> element_reply = [](double, double) {
    return element::ElementLookup{};
  };
  // How the field-geometry worker answers typing.
  enum class Geometry { answers, no_box, holds, drops } geometry = Geometry::answers;
  std::atomic<platform::threads::Offer> geometry_offer{platform::threads::Offer::sent};
  std::optional<Box> moved_to;
  std::vector<platform::threads::Sender<std::optional<Box>>> held_geometry;
  std::uint32_t never_recorded = 0;
  // The lookup never answers while the step waits for it.
  bool hold_element_replies = false;
  std::vector<platform::threads::Sender<element::ElementLookup>> held_replies;

  std::mutex mutex;
  std::map<DropReason, std::uint64_t> drops;
  std::vector<EndReason> ends;
  std::vector<storage::GuideStep> steps;
  std::vector<std::string> bytes;
  std::vector<Box> blurred;
  std::vector<std::pair<std::int64_t, SwitchState>> switched;
  bool real_masking = false;
  std::atomic<bool> reads_time_out{false};
  std::atomic<bool> renews{false};
  std::vector<std::pair<bool, std::uint64_t>> refreshes;
  struct Check {
    std::optional<std::uint32_t> process;
    std::optional<std::string> app;
    double x, y;
    std::int64_t ms;
  };
  std::vector<Check> checks;
  std::vector<settings::WindowArea> windows;
  struct Drag {
    std::optional<std::string> place;
    records::Point click;
    bool moved;
  };
  std::vector<Drag> drags;
  std::vector<std::uint32_t> at_presses;
};

inline element::ElementLookup button(std::string label, double x, double y) {
  element::ElementFacts facts;
  facts.role = "AXButton";
  facts.kind = capture::naming::ElementKind::button;
  facts.label = label;
  facts.shown_label = label;
  facts.bounds = Box{x - 20, y - 10, 40, 20};
  return element::ElementLookup{facts, "Editor", static_cast<std::int32_t>(kApp), std::nullopt, std::nullopt};
}

class CaptureWorkerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    side = std::make_shared<FakeSide>();
    worker = std::make_unique<CaptureWorker>(side);
    install_capture_intake(std::shared_ptr<CaptureIntake>(worker.get(), [](CaptureIntake*) {}));
    {
      std::lock_guard lock(typing_lock());
      typing_state() = TypingState{};
    }
  }
  void TearDown() override {
    install_capture_intake(nullptr);
    worker.reset();
  }

  void click(double x, double y, std::uint32_t count = 1, bool right = false) {
    worker->queue_click({}, ClickIntake{kApp, {x, y}, {}, count, right, std::nullopt});
  }
  // Real time only bounds how long the test looks; the clock is fake. The
  // pump moves it 5 ms at a time, so a wait of a minute on it takes
  // thousands of turns of the pump, and on a busy machine many seconds.
  bool eventually(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // The fake clock runs ahead of slow real work, so a sync that gave up is
  // asked again until one is answered.
  void settle() {
    for (int i = 0; i < 50 && !worker->sync_and_tell(); ++i) {
    }
  }

  ClockPump pump;
  std::shared_ptr<FakeSide> side;
  std::unique_ptr<CaptureWorker> worker;
};

// A button that closes its dialog the moment it is pressed: the element
// read at the press names the step, and the frame is asked for as of the
// press; a press heard as another click's is not taken for this one.

}  // namespace recorder::steps::capture_worker_fixture
