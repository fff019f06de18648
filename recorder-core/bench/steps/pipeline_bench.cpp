// One click through the capture pipeline, from the intake to the session's
// hand-over, on a 1920 × 1080 frame of drawn interface text: the grab's
// copy, the element and secure-field answers, the masking with the real
// recogniser, the padding and the WebP encoding. And the padding and the
// encoding alone.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/ocr/drawn_text.hpp"
#include "capture/ocr/engine/engine.hpp"
#include "capture/ocr/worker.hpp"
#include "recorder/masking/redact.hpp"
#include "recorder/ocr/capture/ocr/recognition.hpp"
#include "recorder/steps/capture_worker.hpp"
#include "support/dense_screen.hpp"
#include "support/smoke.hpp"

namespace recorder::steps {
namespace {

namespace element = capture::element;

const capture::ocr::testing::DrawnFrame& drawn_screen() {
  static capture::ocr::testing::DrawnFrame frame = [] {
    capture::ocr::testing::DrawnFrame f(1920, 1080);
    const char* words[] = {"Settings", "Open the report folder", "Save changes", "Cancel", "Recent files",
                           "Share with the team", "jane.doe@example.com", "Print preview"};
    for (int i = 0; i < 30; ++i) {
      capture::ocr::testing::draw_text(f, words[i % 8], 80, 40 + i * 34, 18);
      capture::ocr::testing::draw_text(f, words[(i + 3) % 8], 1000, 40 + i * 34, 18);
    }
    return f;
  }();
  return frame;
}

CapturedFrame screen_frame() {
  const auto& drawn = drawn_screen();
  CapturedFrame frame;
  frame.pixels = drawn.pixels;
  frame.width = drawn.width;
  frame.height = drawn.height;
  frame.area = {0, 0, 1920, 1080};
  return frame;
}

// Answers at once where the program would ask another worker; the masking
// and the recognition are the program's own.
class BenchSide final : public PipelineSide {
 public:
  using Frames = std::function<CapturedFrame(std::size_t grab)>;
  BenchSide() = default;
  // The grab numbered n (from 0) takes frames(n).
  explicit BenchSide(Frames frames) : frames_(std::move(frames)) {}

  bool running() override { return true; }
  bool stopping() override { return false; }
  std::atomic<bool>& waiting_flag() override { return waiting; }
  tables::UnblurredSet unblurred() override { return 0; }
  void count_dropped(AppHandle, manifest::DropReason, std::uint64_t) override { done(false); }
  void count_ignored(AppHandle) override { done(false); }
  void end_recording(AppHandle, manifest::EndReason) override {}
  void announce_state(AppHandle) override {}
  void take_step(AppHandle, const storage::GuideStep&, std::string_view) override { done(true); }
  bool in_target(double, double, std::optional<std::uint32_t>) override { return true; }
  std::vector<Box> own_surfaces() override { return {}; }
  std::optional<std::uint32_t> own_process() override { return 1; }
  capture::FrameOutcome grab(AppHandle, double, double) override {
    if (!frames_) return screen_frame();
    return frames_(next_click_number());
  }
  std::optional<platform::threads::Receiver<element::ElementLookup>> ask_element_lookup(
      double x, double y, std::optional<std::uint32_t>, std::uint64_t) override {
    auto [tx, rx] = platform::threads::bounded_channel<element::ElementLookup>(1);
    element::ElementFacts facts;
    facts.role = "AXButton";
    facts.kind = capture::naming::ElementKind::button;
    facts.shown_label = "Save changes";
    facts.bounds = Box{x - 40, y - 12, 120, 24};
    (void)tx.try_send(element::ElementLookup{facts, "Editor", 200, std::nullopt, std::nullopt});
    return std::move(rx);
  }
  element::ElementLookup look_up_here(double, double, std::optional<std::uint32_t>) override { return {}; }
  FieldGeometry ask_field_geometry(const FieldSnapshot&, std::optional<Box> carried, std::uint64_t) override {
    auto [box_tx, box_rx] = platform::threads::bounded_channel<std::optional<Box>>(1);
    auto [element_tx, element_rx] = platform::threads::bounded_channel<element::ElementLookup>(1);
    (void)box_tx.try_send(carried);
    (void)element_tx.try_send(element::ElementLookup{});
    return FieldGeometry{platform::threads::Offer::sent, std::move(box_rx), std::move(element_rx)};
  }
  SecureCheck ask_secure_check(const masking::SecureCheckRequest&, std::uint64_t) override {
    auto [tx, rx] = platform::threads::bounded_channel<masking::SecureFinding>(1);
    (void)tx.try_send(masking::SecureFinding{{{1000, 300, 200, 24}}, {{1000, 300, 200, 24}}, true});
    return SecureCheck(std::move(rx));
  }
  std::optional<MaskedFrame> mask(CapturedFrame frame, std::span<const Box> blur,
                                  tables::UnblurredSet unblurred) override {
    return mask_step_frame(std::move(frame), blur, unblurred);
  }
  contracts::UiLanguage language() override { return contracts::UiLanguage::en; }
  std::optional<std::string> app_identity(std::uint32_t) override { return "org.example.Editor"; }

  // Waits for the click's end: a step handed over, or a count.
  bool wait() {
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return outcome.has_value(); });
    return *std::exchange(outcome, std::nullopt);
  }

  std::atomic<bool> waiting{false};

 private:
  void done(bool step) {
    {
      std::lock_guard lock(mutex);
      outcome = step;
    }
    ended.notify_all();
  }
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<bool> outcome;
  // Numbered for the whole process, so that no repetition's click meets a
  // frame an earlier one left in the recogniser's caches.
  static std::size_t next_click_number() {
    static std::size_t clicked = 0;
    return clicked++;
  }
  Frames frames_;
};

// A figure of /proc/self/status in MB ("VmRSS", "VmHWM"); 0 when missing.
double status_mb(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::stod(line.substr(name.size() + 1)) / 1024.0;
  }
  return 0;
}

// Clicks through the pipeline, the grab of the click numbered n giving
// frames(n), after one reading of `warm` has loaded the models.
void time_clicks(benchmark::State& state, BenchSide::Frames frames, const CapturedFrame& warm) {
  auto side = std::make_shared<BenchSide>(std::move(frames));
  auto worker = std::make_shared<CaptureWorker>(side);
  install_capture_intake(worker);
  (void)capture::ocr::recognize_via_ocr_thread({warm.pixels, warm.width, warm.height}, masking::personal_span_scanner);
  std::int64_t steps = 0;
  for (auto _ : state) {
    worker->queue_click({}, ClickIntake{200, {1020, 312}, {}, 1, false, std::nullopt});
    steps += side->wait() ? 1 : 0;
  }
  state.counters["steps"] = static_cast<double>(steps);
  // What the recogniser keeps once the clicks are over, and the most the
  // process ever held.
  state.counters["rss_mb"] = status_mb("VmRSS");
  state.counters["peak_mb"] = status_mb("VmHWM");
  install_capture_intake(nullptr);
}

// `base` with one line of its own for the click numbered `n`, at
// (x, baseline): each click's frame differs from the one before in that
// line, as after a click that changed a label, and no two are alike, so the
// recogniser reads what a click changed as it does in a recording.
CapturedFrame frame_of_click(const CapturedFrame& base, std::size_t n, int x, int baseline) {
  capture::ocr::testing::DrawnFrame f(base.width, base.height);
  f.pixels = base.pixels;
  capture::ocr::testing::fill_rect(f, x, baseline - 20, 420, 28, {255, 255, 255});
  capture::ocr::testing::draw_text(f, "Saved " + std::to_string(n + 1) + " moments ago", x, baseline, 18);
  CapturedFrame frame = base;
  frame.pixels = std::move(f.pixels);
  return frame;
}

void BM_OneClickToAMaskedStep1920x1080(benchmark::State& state) {
  const CapturedFrame base = screen_frame();
  time_clicks(state, [base](std::size_t n) { return frame_of_click(base, n, 1000, 40 + 5 * 34); }, base);
}
BENCHMARK(BM_OneClickToAMaskedStep1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on a screen as dense as a real desktop, the models loaded and
// the screen read once before, as a recording's countdown leaves them.
void BM_OneClickToAMaskedStepDense1920x1080(benchmark::State& state) {
  const CapturedFrame base = bench_screens::dense_screen(0);
  time_clicks(state, [base](std::size_t n) { return frame_of_click(base, n, 30, 40 + 4 * 26); }, base);
}
BENCHMARK(BM_OneClickToAMaskedStepDense1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

// A click on a page of text as an editor shows it, the models loaded and
// the page's top read once before as a recording's start reads it:
// 14-pixel lines 17 pixels apart over the whole screen, each numbered and
// holding two or three sentences of one of five languages (some with an
// address, a phone or an e-mail), scrolled three lines (51 pixels) before
// each click. Lines this close share rows with their neighbours' ascenders
// and descenders. Each repetition is one click (run with repetitions); the
// clicks are numbered for the whole process, so none sees a frame again.
void BM_OneClickOnAScrolledPageOfText1920x1080(benchmark::State& state) {
  static const char* const kSentences[5][3] = {
      {"Please send the quarterly report before Friday noon.", "The parcel for Jane Doe, 221 Baker Street, London, has left.",
       "Write to jane.doe@example.com to change the password."},
      {"Bitte senden Sie den Bericht bis Freitag zurück.", "Das Paket für Max Müller, Hauptstraße 12, 10115 Berlin, ist unterwegs.",
       "Rufen Sie bei Fragen die Nummer +49 30 1234 5678 an."},
      {"Veuillez vérifier les montants avant la clôture.", "Le colis de Claire Dupont, 12 rue de la Paix, Paris, est parti.",
       "Écrivez à claire.dupont@exemple.fr pour tout changement."},
      {"Por favor, envíe el informe antes del viernes.", "El pedido de José Martínez, Calle Mayor 5, 28013 Madrid, está listo.",
       "Para cualquier duda llame al 912 345 678 de lunes a viernes."},
      {"Пожалуйста, проверьте отчёт до пятницы.", "Посылка для Ивана Петрова, ул. Ленина, д. 15, Москва, отправлена.",
       "По всем вопросам звоните по телефону +7 495 123-45-67."}};
  constexpr int kPitch = 17, kScroll = 3 * kPitch;
  // The short pass scrolls a page of 30 lines in a window of 1280 × 360,
  // which still holds the click's point.
  const int page_lines = vorsel_bench::smoke_or(400, 30);
  const std::uint32_t width = vorsel_bench::smoke_or(1920u, 1280u), rows = vorsel_bench::smoke_or(1080u, 360u);
  const int height = page_lines * kPitch + 40;
  auto page = std::make_shared<capture::ocr::testing::DrawnFrame>(width, height);
  capture::ocr::testing::fill_rect(*page, 0, 0, static_cast<int>(width), height, {253, 253, 251});
  for (int i = 0; i < page_lines; ++i) {
    const auto& language = kSentences[i % 5];
    std::string line = std::to_string(i + 1) + "   " + language[(i / 5) % 3] + "  " + language[(i / 5 + 1) % 3];
    if (i % 3 == 0) line += std::string("  ") + language[(i / 5 + 2) % 3];
    capture::ocr::testing::draw_text(*page, line, 12, 20 + i * kPitch, 14);
  }
  CapturedFrame base;
  base.width = width;
  base.height = rows;
  base.area = {0, 0, static_cast<double>(width), static_cast<double>(rows)};
  base.pixels.resize(std::size_t{width} * rows * 4);
  const std::size_t row_bytes = std::size_t{width} * 4, last_top = static_cast<std::size_t>(height) - rows;
  // Past the page's end (120 clicks) the last frame shows again.
  auto at = [page, base, row_bytes, last_top, rows](std::size_t n) {
    CapturedFrame frame = base;
    const std::size_t top = std::min(n * kScroll, last_top);
    const auto from = page->pixels.begin() + static_cast<std::ptrdiff_t>(top * row_bytes);
    std::copy(from, from + static_cast<std::ptrdiff_t>(rows * row_bytes), frame.pixels.begin());
    return frame;
  };
  time_clicks(state, [at](std::size_t n) { return at(n + 1); }, at(0));
}
BENCHMARK(BM_OneClickOnAScrolledPageOfText1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

// The recogniser's memory between recordings: resident size after reading
// a full HD frame, then once the idle recogniser has given its models back
// (no recording is under way here), and the time the warm-up of the next
// recording takes to make them again. Its time is the wait for the
// release; read the counters.
void BM_RecogniserMemoryBetweenRecordings1920x1080(benchmark::State& state) {
  const auto frame = screen_frame();
  // The process's recogniser rests after half a minute without a request.
  // The short pass goes through the same rest and warm-up on a recogniser of
  // its own that rests after a fifth of a second.
  std::unique_ptr<capture::ocr::RecognitionQueue> own;
  if (vorsel_bench::smoke()) {
    own = std::make_unique<capture::ocr::RecognitionQueue>(
        [] { return std::unique_ptr<capture::ocr::engine::TextReader>(capture::ocr::engine::ocr_engine_new()); },
        capture::ocr::IdleRelease{std::chrono::milliseconds(200), [] { return true; }});
  }
  const auto answered = [&own] { return own ? own->answered() : capture::ocr::ocr_answered(); };
  for (auto _ : state) {
    const capture::ocr::FrameView view{frame.pixels, frame.width, frame.height};
    (void)(own ? own->recognize(view, masking::personal_span_scanner)
               : capture::ocr::recognize_via_ocr_thread(view, masking::personal_span_scanner));
    state.counters["rss_after_reading_mb"] = status_mb("VmRSS");
    while (answered()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The flag clears as the release begins: the figure is read once the
    // resident size has stopped falling.
    for (double before = status_mb("VmRSS");;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const double now = status_mb("VmRSS");
      if (before - now < 1) break;
      before = now;
    }
    state.counters["rss_given_back_mb"] = status_mb("VmRSS");
    const auto warm_from = std::chrono::steady_clock::now();
    if (own) {
      own->warm_up();
    } else {
      capture::ocr::warm_up_ocr();
    }
    while (!answered()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state.counters["warm_up_ms"] = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                           std::chrono::steady_clock::now() - warm_from)
                                                           .count());
  }
}
BENCHMARK(BM_RecogniserMemoryBetweenRecordings1920x1080)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_PadFrameToAspect1920x1200To16x9(benchmark::State& state) {
  CapturedFrame frame;
  frame.pixels.assign(std::size_t{1920} * 1200 * 4, 90);
  frame.width = 1920;
  frame.height = 1200;
  for (auto _ : state) benchmark::DoNotOptimize(pad_frame_to_aspect(frame, 16, 9));
}
BENCHMARK(BM_PadFrameToAspect1920x1200To16x9)->Unit(benchmark::kMillisecond);

void BM_EncodeFrameForUpload1920x1080(benchmark::State& state) {
  const auto& drawn = drawn_screen();
  for (auto _ : state) benchmark::DoNotOptimize(encode_frame_for_upload(drawn.pixels, drawn.width, drawn.height));
}
BENCHMARK(BM_EncodeFrameForUpload1920x1080)->Unit(benchmark::kMillisecond);

// What a click waiting behind another holds: a new variant of the dense
// screen each repetition, placed while a frame is in flight (so packed),
// and what its turn then costs beside the same frame's turn had it waited
// whole (the masker hands the frame straight back; both turns pad and
// encode it). `held_ratio` is what it holds over the frame's own bytes,
// which a waiting click held whole before.
void BM_WaitingClickOnADenseScreen1920x1080(benchmark::State& state) {
  std::atomic<std::uint64_t> budget{0};
  const auto ahead = reserve_frame_bytes(budget, std::size_t{1920} * 1080 * 4);
  double held = 0, raw = 0, packed_turn_ms = 0, whole_turn_ms = 0;
  int variant = 0;
  const FrameMasker keep = [](CapturedFrame frame, std::span<const Box>, tables::UnblurredSet) {
    return std::optional<MaskedFrame>(MaskedFrame{std::move(frame), {}, {}});
  };
  auto turn_ms = [&](PendingStepFrame& pending) {
    auto [tx, rx] = platform::threads::bounded_channel<masking::SecureFinding>(1);
    (void)tx.try_send(masking::SecureFinding{{}, {}, true});
    pending.checks = PendingChecks{{}, {}};
    pending.checks->checks.emplace_back(std::move(rx));
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(assemble_step(pending, keep, 0, {}));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state) {
    state.PauseTiming();
    CapturedFrame frame = bench_screens::dense_screen(++variant);
    CapturedFrame copy = frame;
    raw += static_cast<double>(frame.pixels.size());
    PendingStepFrame pending;
    state.ResumeTiming();
    place_grabbed_frame(pending, std::move(frame), budget);
    state.PauseTiming();
    if (!std::holds_alternative<WaitingFrame>(pending.slot)) return state.SkipWithError("the frame did not pack");
    held += static_cast<double>(held_frame_bytes(pending));
    packed_turn_ms += turn_ms(pending);
    PendingStepFrame whole;
    whole.slot = std::move(copy);
    whole_turn_ms += turn_ms(whole);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["held_kb"] = held / n / 1024;
  state.counters["raw_kb"] = raw / n / 1024;
  state.counters["held_ratio"] = raw > 0 ? held / raw : 0;
  state.counters["turn_packed_ms"] = packed_turn_ms / n;
  state.counters["turn_whole_ms"] = whole_turn_ms / n;
}
BENCHMARK(BM_WaitingClickOnADenseScreen1920x1080)->Unit(benchmark::kMillisecond)->Iterations(vorsel_bench::smoke_or(8, 1));

}  // namespace
}  // namespace recorder::steps
