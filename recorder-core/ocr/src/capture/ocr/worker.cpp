#include "capture/ocr/worker.hpp"

#include <malloc.h>

#include <limits>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "capture/ocr/engine/models.hpp"
#include "platform/memory.hpp"
#include "platform/program_end.hpp"
#include "recorder/ocr/capture/ocr/steps.hpp"
#include "recorder/ocr/capture/ocr/test_allowance.hpp"
#include "recorder/program/session_flags.hpp"

namespace recorder::capture::ocr {

using namespace std::chrono_literals;

std::chrono::seconds ocr_allowance(bool answered) { return answered ? 8s : 90s; }
std::chrono::nanoseconds program_allowance(bool answered) { return ocr_allowance(answered); }

std::optional<std::vector<std::uint8_t>> copy_frame(const FrameView& frame) {
  const std::uint64_t area = static_cast<std::uint64_t>(frame.width) * frame.height;
  if (area == 0 || area > std::numeric_limits<std::size_t>::max() / 4) return std::nullopt;
  const std::size_t bytes = static_cast<std::size_t>(area) * 4;
  if (bytes > frame.pixels.size()) return std::nullopt;
  return std::vector<std::uint8_t>(frame.pixels.begin(), frame.pixels.begin() + bytes);
}

namespace {

// The allocator's free pages a read may leave resident for the next.
constexpr std::size_t kFreePagesKept = std::size_t{64} << 20;

std::int64_t steady_count() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// Counts a requester in while it waits for an answer.
struct Waiting {
  std::atomic<int>* count;
  explicit Waiting(std::atomic<int>* c) : count(c) {
    if (count) count->fetch_add(1, std::memory_order_acq_rel);
  }
  ~Waiting() {
    if (count) count->fetch_sub(1, std::memory_order_acq_rel);
  }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
};

}  // namespace

namespace {

std::chrono::steady_clock::time_point steady_at(std::int64_t count) {
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(count));
}

// What the worker had found of a read given up or failed.
void tell_so_far(ReadProgress& progress, ReadSoFar* so_far) {
  if (so_far == nullptr) return;
  std::lock_guard lock(progress.lock);
  so_far->lines = progress.lines;
  so_far->read = progress.read;
}

// A located line as an answer gives it: its text, with the boxes of the
// scanner's ranges.
RecognizedLine recognized_line(engine::LocatedLine& line, const LineScanner& scanner) {
  RecognizedLine out{std::move(line.text), {}, line.box, line.tile};
  const std::vector<ByteSpan> spans = scanner ? scanner(out.text) : std::vector<ByteSpan>{};
  std::vector<WordEntry> chars;
  chars.reserve(line.chars.size());
  for (const engine::LocatedChar& c : line.chars) {
    chars.push_back({{c.byte_start, c.byte_end}, {c.x, c.y, c.width, c.height}});
  }
  for (const std::optional<Box>& box : boxes_of_spans(spans, chars)) {
    out.span_boxes.push_back(box ? SpanBox{true, box->x, box->y, box->width, box->height} : SpanBox{});
  }
  return out;
}

}  // namespace

OcrAnswer request_ocr(const QueueSender& queue, FrameJob job, const OcrWaits& waits, ReadSoFar* so_far) {
  const Waiting waiting(waits.waiting);
  const auto deadline = std::chrono::steady_clock::now() + waits.allowed;
  auto [reply_tx, reply_rx] = platform::threads::bounded_channel<OcrAnswer>(1);
  OcrRequest request;
  request.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(job.pixels));
  request.scanner = std::move(job.scanner);
  request.width = job.width;
  request.height = job.height;
  request.unused = std::move(job.unused);
  std::shared_ptr<std::atomic<bool>> abandoned = request.abandoned;
  std::shared_ptr<ReadProgress> progress = request.progress;
  {
    // The reply end travels only inside the request, so that a worker that
    // goes away closes it.
    std::optional<platform::threads::Sender<OcrAnswer>> reply = std::move(reply_tx);
    for (;;) {
      OcrRequest offered = request;
      offered.reply = reply;
      const auto offer = queue.try_send(std::move(offered));
      if (offer == platform::threads::Offer::sent) break;
      if (offer == platform::threads::Offer::closed) return OcrError::Unreachable;
      if (std::chrono::steady_clock::now() >= deadline) return OcrError::Unreachable;
      std::this_thread::sleep_for(20ms);
    }
    request = OcrRequest{};  // the worker holds the only copy of the pixels now
  }
  // Until the worker starts on it, the request waits at most `to_start`,
  // looking every 20 ms whether it has started. From then it waits while
  // the read goes on: `allowed` from the start or from the last piece the
  // worker finished, within `whole` from the start.
  const auto queued = std::chrono::steady_clock::now();
  auto until_now = [&] {
    const std::int64_t began = progress->started.load(std::memory_order_acquire);
    if (began == 0) return queued + waits.to_start;
    const std::int64_t last = std::max(began, progress->last.load(std::memory_order_acquire));
    return std::min(steady_at(began) + waits.whole, steady_at(last) + waits.allowed);
  };
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const bool began = progress->started.load(std::memory_order_acquire) != 0;
    auto left = std::max(until_now(), now) - now;
    if (!began) left = std::min<std::chrono::steady_clock::duration>(left, 20ms);
    bool timed_out = false;
    auto answer = reply_rx.recv_for(std::chrono::ceil<std::chrono::milliseconds>(left), &timed_out);
    if (answer) {
      if (!answer->ok()) tell_so_far(*progress, so_far);
      return std::move(*answer);
    }
    if (!timed_out) return OcrError::Unreachable;
    // Looked at again: a piece finished, or the start, may have moved it on.
    if (std::chrono::steady_clock::now() >= until_now()) {
      abandoned->store(true);
      // A read under way stops within a line and tells what it finished;
      // one that finished meanwhile tells all its lines.
      std::optional<OcrAnswer> stopped;
      if (progress->started.load(std::memory_order_acquire) != 0) stopped = reply_rx.recv_for(kStopTold);
      tell_so_far(*progress, so_far);
      if (stopped && stopped->ok() && so_far) so_far->read = std::move(*stopped).value();
      return OcrError::TimedOut;
    }
  }
}

OcrAnswer answer_ocr_request(engine::TextReader& engine, const OcrRequest& request) {
  if (!request.pixels) return OcrError::Failed;
  const FrameView frame{*request.pixels, request.width, request.height};
  const std::vector<Box> tiles = plan_tiles(request.width, request.height);
  auto located = engine.recognize_regions(frame, tiles);
  if (!located) return OcrError::Failed;
  std::vector<RecognizedLine> lines;
  lines.reserve(located->size());
  for (engine::LocatedLine& line : *located) lines.push_back(recognized_line(line, request.scanner));
  return lines;
}

void serve_ocr_request(OcrRequest& request, engine::TextReader* engine, OcrFlags& flags) {
  if (request.abandoned->load() || flags.ending.load(std::memory_order_acquire) ||
      (request.unused && request.unused()))
    return;
  OcrAnswer answer = OcrError::Failed;
  // The warm-up is not begun, and is given up, while somebody waits: a
  // click's frame goes first. The prefetch of the recording's screen reads
  // on, so that the first click finds its lines read. A read its requester
  // gave up stops between pieces; what it finished stays cached for the
  // next read of the same screen. Every read gives way to the queue's end.
  const bool yields = request.warm_up;
  if (yields && flags.waiting.load(std::memory_order_acquire) > 0) return;
  if (flags.failing.load(std::memory_order_acquire)) engine = nullptr;
  if (request.reply && flags.stalling.load(std::memory_order_acquire)) {
    request.progress->started.store(steady_count(), std::memory_order_release);
    while (!flags.ending.load(std::memory_order_acquire) && !request.abandoned->load(std::memory_order_acquire) &&
           !(request.unused && request.unused())) {
      std::this_thread::sleep_for(5ms);
    }
    engine = nullptr;
  }
  if (engine != nullptr) {
    ReadProgress& progress = *request.progress;
    progress.started.store(steady_count(), std::memory_order_release);
    engine->give_way_when([&flags, &request, yields] {
      return flags.ending.load(std::memory_order_acquire) || request.abandoned->load(std::memory_order_acquire) ||
             (yields && flags.waiting.load(std::memory_order_acquire) > 0) || (request.unused && request.unused());
    });
    engine->report_progress_to(
        {[&progress] { progress.last.store(steady_count(), std::memory_order_release); },
         [&progress](std::span<const Box> lines) {
           progress.last.store(steady_count(), std::memory_order_release);
           std::lock_guard lock(progress.lock);
           progress.lines.emplace(lines.begin(), lines.end());
         },
         [&progress, &request](std::vector<engine::LocatedLine> lines) {
           std::vector<RecognizedLine> read;
           read.reserve(lines.size());
           for (engine::LocatedLine& line : lines) read.push_back(recognized_line(line, request.scanner));
           std::lock_guard lock(progress.lock);
           progress.read = std::move(read);
         }});
    answer = answer_ocr_request(*engine, request);
    engine->report_progress_to({});
    engine->give_way_when({});
    flags.backend.store(engine->backend(), std::memory_order_release);
    if (answer.ok()) {
      flags.answered.store(true, std::memory_order_release);
      if (!request.warm_up) flags.read_a_frame.store(true, std::memory_order_release);
    }
  }
  request.pixels.reset();
  if (request.reply) request.reply->try_send(std::move(answer));
  // What a read frees the next read mostly takes again: handing it back to
  // the system after each read made every read fault it in anew. Only
  // what a dense screen's churn leaves beyond a bound is handed back, off
  // the click's path.
  if (engine != nullptr && platform::resident_beyond_allocated() > kFreePagesKept) ::malloc_trim(0);
}

void serve_ocr_requests(platform::threads::Receiver<OcrRequest>& queue, engine::TextReader* engine, OcrFlags& flags) {
  while (!flags.ending.load(std::memory_order_acquire)) {
    auto request = queue.recv();
    if (!request) return;
    serve_ocr_request(*request, engine, flags);
  }
}

void ocr_thread_main(platform::threads::Receiver<OcrRequest> queue, const EngineBuilder& build,
                     const std::shared_ptr<OcrFlags>& flags, const IdleRelease& idle) {
  // Declared first, so that it tells of the end once the engine is gone.
  struct Ended {
    OcrFlags& flags;
    ~Ended() {
      std::lock_guard lock(flags.end_mutex);
      flags.ended = true;
      flags.end_cv.notify_all();
    }
  } ended{*flags};
  std::unique_ptr<engine::TextReader> engine = build();
  if (engine) flags->backend.store(engine->backend(), std::memory_order_release);
  if (!idle.allowed || idle.after <= std::chrono::milliseconds::zero()) {
    serve_ocr_requests(queue, engine.get(), *flags);
    return;
  }
  // Only an engine this worker gave back is made again; one that could not
  // be built is not tried for every request.
  bool released = false;
  while (!flags->ending.load(std::memory_order_acquire)) {
    std::optional<OcrRequest> request;
    if (engine) {
      bool timed_out = false;
      request = queue.recv_for(idle.after, &timed_out);
      if (!request && timed_out) {
        if (idle.allowed()) {
          flags->answered.store(false, std::memory_order_release);
          flags->read_a_frame.store(false, std::memory_order_release);
          engine.reset();
          released = true;
          // The models' and the runs' memory is free now; hand the pages
          // the allocator keeps back to the system.
          ::malloc_trim(0);
          if (idle.rested) idle.rested();
        }
        continue;
      }
    } else {
      request = queue.recv();
    }
    if (!request) return;
    if (!engine && released && !request->abandoned->load()) {
      engine = build();
      released = engine == nullptr;
      if (engine) flags->backend.store(engine->backend(), std::memory_order_release);
    }
    serve_ocr_request(*request, engine.get(), *flags);
  }
}

RecognitionQueue::RecognitionQueue(EngineBuilder build, IdleRelease idle, RecordingNow recording)
    : worker_(
          "",
          [build = std::move(build), flags = flags_, idle = std::move(idle)](platform::threads::Receiver<OcrRequest> rx) {
            ocr_thread_main(std::move(rx), build, flags, idle);
          },
          1),
      allowance_(program_allowance),
      start_limit_(ocr_allowance(false)),
      recording_(std::move(recording)) {}

std::function<bool()> RecognitionQueue::unused_once_stopped() const {
  const std::uint64_t now = recording_ ? recording_() : 0;
  if (now == 0) return {};
  return [recording = recording_, now] { return recording() != now; };
}

bool RecognitionQueue::end(std::chrono::milliseconds within) {
  ended_.store(true, std::memory_order_release);
  flags_->ending.store(true, std::memory_order_release);
  if (!worker_.started()) return true;
  // Wakes a worker waiting for a request: a requester may still hold a
  // sending end. A full queue wakes it by itself.
  if (auto tx = worker_.sender()) (void)tx->try_send(OcrRequest{});
  worker_.close();
  std::unique_lock lock(flags_->end_mutex);
  return flags_->end_cv.wait_for(lock, within, [&] { return flags_->ended; });
}

void RecognitionQueue::set_allowance_for_tests(std::function<std::chrono::nanoseconds(bool)> allowance) {
  allowance_ = std::move(allowance);
}

std::optional<QueueSender> RecognitionQueue::queue() {
  if (ended_.load(std::memory_order_acquire)) return std::nullopt;
  auto sender = worker_.sender();
  if (!sender) return std::nullopt;
  return std::move(sender).value();
}

OcrAnswer RecognitionQueue::recognize(const FrameView& frame, const LineScanner& scanner, ReadSoFar* so_far) {
  auto pixels = copy_frame(frame);
  if (!pixels) return OcrError::Failed;
  auto tx = queue();
  if (!tx) return OcrError::Unreachable;
  // The warm-up's answer only says the models are in: the first screen read
  // may still start Tesseract and run each model at its first sizes.
  const auto allowed = allowance_(flags_->read_a_frame.load(std::memory_order_acquire));
  return request_ocr(*tx, FrameJob{std::move(*pixels), scanner, frame.width, frame.height, unused_once_stopped()},
                     OcrWaits{allowed, std::max(allowed, start_limit_), whole_limit_, &flags_->waiting}, so_far);
}

void RecognitionQueue::offer_unanswered(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                        bool warm_up) {
  auto tx = queue();
  if (!tx) return;
  OcrRequest request;
  request.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
  request.scanner = [](std::string_view) { return std::vector<ByteSpan>{}; };
  request.width = width;
  request.height = height;
  request.unused = unused_once_stopped();
  request.warm_up = warm_up;
  (void)tx->try_send(std::move(request));  // a full or closed queue drops it
}

void RecognitionQueue::warm_up() {
  if (answered()) return;
  offer_unanswered(std::vector<std::uint8_t>(64 * 32 * 4, 255), 64, 32, true);
}

void RecognitionQueue::prefetch(const FrameView& frame) {
  auto pixels = copy_frame(frame);
  if (!pixels) return;
  offer_unanswered(std::move(*pixels), frame.width, frame.height, false);
}

// ----------------------------------------------------------- the process's

bool recogniser_may_rest(const session::SessionFlags& flags) {
  return flags.capture_phase.load(std::memory_order_acquire) !=
             static_cast<std::uint8_t>(session::SessionPhase::recording) &&
         !flags.start_under_way.load(std::memory_order_acquire);
}

namespace {

constexpr std::chrono::milliseconds kIdleRelease = 30s;

// The models linked into the program are read only while the engine is
// made, the runtime's and Tesseract's code only while it is made or runs:
// some 45 MB of file pages a recording touches, still counted as the
// program's memory long after. With the engine given back they are let go
// of; the next warm-up reads them in again from the system's file cache.
void let_go_of_the_engines_file_pages() {
  for (std::string_view model : engine::embedded_models()) {
    (void)platform::let_go_of_file_pages(model.data(), model.size());
  }
  for (const char* library : {"libonnxruntime.so", "libtesseract.so", "liblept.so"}) {
    (void)platform::let_go_of_file_pages(library);
  }
}

// The recogniser's requests come from threads of their own (a pool of them
// reads the lines of one frame), and glibc gives each thread that allocates
// at once with another an arena of its own, up to eight a core, each of
// which keeps what it once held. Two arenas hold the recording's peak and
// the pages given back after it to a fraction of that. Set before `main`,
// while the process has one thread, in every program that links the
// recogniser.
[[maybe_unused]] const bool arenas_limited = (::mallopt(M_ARENA_MAX, 2), true);

// The engine of the process. ONNX Runtime and Tesseract make objects of
// their own the first time they load and read (the runtime's environment,
// Tesseract's cache of word lists that the engine's handles hold), and a
// program that ends through `exit` destroys them; each time the engine may
// first have made such objects, the program's end steps, the recogniser's
// among them, are put ahead of them, so that the worker and its engine end
// first. Tesseract's first start puts them ahead of its own.
class ProcessEngine final : public engine::TextReader {
 public:
  explicit ProcessEngine(std::unique_ptr<engine::TextReader> inner) : inner_(std::move(inner)) {
    static std::once_flag built;
    std::call_once(built, platform::end_ahead_of_statics_made_so_far);
  }
  std::optional<std::vector<engine::LocatedLine>> recognize_regions(const FrameView& frame,
                                                                    std::span<const Box> tiles) override {
    auto read = inner_->recognize_regions(frame, tiles);
    static std::once_flag first_read;
    if (read) std::call_once(first_read, platform::end_ahead_of_statics_made_so_far);
    return read;
  }
  std::uint8_t backend() const override { return inner_->backend(); }
  void give_way_when(std::function<bool()> asked) override { inner_->give_way_when(std::move(asked)); }
  void report_progress_to(Progress progress) override { inner_->report_progress_to(std::move(progress)); }

 private:
  std::unique_ptr<engine::TextReader> inner_;
};

RecognitionQueue& process_queue() {
  // Never destroyed: the worker may still run while the process exits.
  // Between recordings the models and their working memory (some hundred
  // MB) are given back once the recogniser has been idle for a while; a
  // recording's start (a single step's too) warms them up again before its
  // first click.
  static auto* queue = new RecognitionQueue(
      []() -> std::unique_ptr<engine::TextReader> {
        auto made = engine::ocr_engine_new();
        if (!made) return nullptr;
        return std::make_unique<ProcessEngine>(std::move(made));
      },
      IdleRelease{kIdleRelease, [] { return recogniser_may_rest(session::session_flags()); },
                  let_go_of_the_engines_file_pages},
      // A recording's counter moves on when it stops; one past it, so that
      // the first recording is not none.
      [] {
        const auto& flags = session::session_flags();
        return recogniser_may_rest(flags) ? 0 : flags.recording_epoch.load(std::memory_order_acquire) + 1;
      });
  // Its text engines hold Tesseract handles, whose caches complain of every
  // one not ended when the process goes. A worker that does not stop in
  // time is left to the process's end. The end is put ahead of the statics
  // only once the engine is built (above): an exit while the worker still
  // builds it would otherwise wait on the worker while the objects the build
  // made, destroyed first, are still in its use.
  static const bool ending = [] {
    platform::at_program_end("the text recogniser", [] {
      if (!queue->end(5s)) throw std::runtime_error("the text recogniser did not stop within 5 s");
    });
    return true;
  }();
  (void)ending;
  return *queue;
}

}  // namespace

OcrAnswer recognize_via_ocr_thread(const FrameView& frame, const LineScanner& scanner) {
  return process_queue().recognize(frame, scanner);
}
OcrAnswer recognize_via_ocr_thread_so_far(const FrameView& frame, const LineScanner& scanner, ReadSoFar& so_far) {
  return process_queue().recognize(frame, scanner, &so_far);
}
void warm_up_ocr() { process_queue().warm_up(); }
void set_ocr_allowance_for_tests(std::function<std::chrono::nanoseconds(bool)> allowance) {
  if (!allowance) allowance = program_allowance;
  process_queue().set_allowance_for_tests(std::move(allowance));
}
void fail_ocr_for_tests(bool fail) { process_queue().fail_for_tests(fail); }
void stall_ocr_for_tests(bool stall) { process_queue().stall_for_tests(stall); }
void prefetch_ocr(const FrameView& frame) { process_queue().prefetch(frame); }
std::uint8_t ocr_backend() { return process_queue().backend(); }
bool ocr_answered() { return process_queue().answered(); }

}  // namespace recorder::capture::ocr
