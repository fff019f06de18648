#pragma once

// The recognition queue and its one worker, the requests and the answers.
// The process has one queue (behind the public calls); tests make their own
// with a fake engine.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "capture/ocr/engine/engine.hpp"
#include "platform/threads.hpp"
#include "recorder/ocr/capture/ocr/recognition.hpp"
#include "recorder/program/session_flags.hpp"

namespace recorder::capture::ocr {

// How far the worker has come with one request, shared with its
// requester: when it started on it and last finished a piece of it (the
// steady clock's counts, 0 before), the boxes of the lines it detected,
// and, once a read stopped short, the lines it had read to the end.
struct ReadProgress {
  std::atomic<std::int64_t> started{0};
  std::atomic<std::int64_t> last{0};
  std::mutex lock;
  std::optional<std::vector<Box>> lines;
  std::vector<RecognizedLine> read;
};

struct OcrRequest {
  std::optional<platform::threads::Sender<OcrAnswer>> reply;
  // Shared only while the requester still retries a full queue; the worker
  // is the last holder once the request is in, and frees it before it answers.
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  LineScanner scanner;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);
  // The requester's allowance runs from the worker's start on it and from
  // each piece it finishes.
  std::shared_ptr<ReadProgress> progress = std::make_shared<ReadProgress>();
  // The start's small white frame, read only to load the models: it gives
  // way to a frame somebody waits for, and its answer says nothing of how
  // long a real screen takes.
  bool warm_up = false;
  // True once no step will use the answer: the recording the frame is of
  // has stopped. The worker drops such a frame, and gives up reading it.
  // Empty for a frame of no recording.
  std::function<bool()> unused;
};

// What the worker publishes.
struct OcrFlags {
  std::atomic<std::uint8_t> backend{0};
  std::atomic<bool> answered{false};
  // Whether a frame besides the warm-up has been read to its end.
  std::atomic<bool> read_a_frame{false};
  // Requesters waiting for an answer now. A read nobody waits for (a
  // warm-up, a prefetch) gives way while there is one.
  std::atomic<int> waiting{0};
  // Set when the queue ends: the read under way gives way, the requests left
  // are not served and the worker leaves.
  std::atomic<bool> ending{false};
  // Set by a test: every read fails, as without an engine.
  std::atomic<bool> failing{false};
  // Set by a test: every read somebody waits for stalls until given up.
  std::atomic<bool> stalling{false};
  // Set once the worker's thread has left and its engine, handles and all,
  // is gone.
  std::mutex end_mutex;
  std::condition_variable end_cv;
  bool ended = false;
};

// The requester's pixels (an owned copy), scanner and size.
struct FrameJob {
  std::vector<std::uint8_t> pixels;
  LineScanner scanner;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::function<bool()> unused = {};
};

using QueueSender = platform::threads::Sender<OcrRequest>;

// How long a requester waits. `allowed` bounds the offers to a full queue,
// and, once the worker has started on the request, the time without a
// piece of it finished: a starved reader is not a stuck one, and a frame
// queued behind another read is not charged for that read. `whole` bounds
// the read from its start however it goes. `to_start` bounds the wait in
// the queue itself, for a worker that never comes to it.
struct OcrWaits {
  std::chrono::nanoseconds allowed{};
  std::chrono::nanoseconds to_start{};
  std::chrono::nanoseconds whole = std::chrono::seconds(90);
  // Counted up while the requester waits, when given.
  std::atomic<int>* waiting = nullptr;
};

// Offers the job every 20 ms until it is in or `allowed` is up, then waits
// for the worker to start on it and for the answer. A read given up, or one
// that failed, leaves in `so_far` (when given) what it had found; a read
// given up is waited for a moment more, until it has stopped and told it.
inline constexpr std::chrono::seconds kStopTold{3};
OcrAnswer request_ocr(const QueueSender& queue, FrameJob job, const OcrWaits& waits, ReadSoFar* so_far = nullptr);

// The time a read may go without finishing a piece: 90 s until a frame has
// been read, 8 s after.
std::chrono::seconds ocr_allowance(bool answered);

// The answer for one request on the worker.
OcrAnswer answer_ocr_request(engine::TextReader& engine, const OcrRequest& request);

// Answers one request on the worker and publishes what it learnt.
void serve_ocr_request(OcrRequest& request, engine::TextReader* engine, OcrFlags& flags);

// The worker's loop: serves the queue until every sender is gone.
void serve_ocr_requests(platform::threads::Receiver<OcrRequest>& queue, engine::TextReader* engine, OcrFlags& flags);

using EngineBuilder = std::function<std::unique_ptr<engine::TextReader>()>;

// When the worker gives its engine back: after `after` without a request,
// if `allowed` holds then (no recording under way). Without `allowed` the
// engine is kept for the worker's life. `rested`, when given, runs on the
// worker's thread once the engine is gone, to give back what only the
// engine used.
struct IdleRelease {
  std::chrono::milliseconds after{0};
  std::function<bool()> allowed;
  std::function<void()> rested = {};
};

// The program's rule for giving the models back: no recording under way
// and none starting. A stopped recording, in review or kept for later, is
// none: its single-step captures start through a countdown that warms the
// recogniser up again.
bool recogniser_may_rest(const session::SessionFlags& flags);

// The worker thread's body: builds the engine, publishes the back end and
// serves the queue. An engine given back while idle is made again for the
// next request, which waits for it as the first one does, and until it has
// answered the queue counts as unanswered again, so a warm-up makes it off
// the click path. The engine goes when the queue closes.
void ocr_thread_main(platform::threads::Receiver<OcrRequest> queue, const EngineBuilder& build,
                     const std::shared_ptr<OcrFlags>& flags, const IdleRelease& idle = {});

// The copy of the first width × height × 4 bytes, or none for a zero size,
// an overflow or a short buffer.
std::optional<std::vector<std::uint8_t>> copy_frame(const FrameView& frame);

// The recording under way (a number that changes once it stops), 0 when
// none is.
using RecordingNow = std::function<std::uint64_t()>;

class RecognitionQueue {
 public:
  explicit RecognitionQueue(EngineBuilder build, IdleRelease idle = {}, RecordingNow recording = {});
  // Ends the queue, waiting a while for the worker to end its engine.
  ~RecognitionQueue() { (void)end(std::chrono::seconds(5)); }
  RecognitionQueue(const RecognitionQueue&) = delete;
  RecognitionQueue& operator=(const RecognitionQueue&) = delete;

  // The queue's sending end; the worker starts on the first call. None when
  // its thread cannot start.
  std::optional<QueueSender> queue();

  OcrAnswer recognize(const FrameView& frame, const LineScanner& scanner, ReadSoFar* so_far = nullptr);
  void warm_up();
  void prefetch(const FrameView& frame);

  std::uint8_t backend() const { return flags_->backend.load(std::memory_order_acquire); }
  bool answered() const { return flags_->answered.load(std::memory_order_acquire); }
  // Closes the queue for good, has the read under way give way and waits,
  // up to `within`, for the worker to end its engine (requests still
  // queued are dropped). True when it did, or never started.
  bool end(std::chrono::milliseconds within);
  // Tests pass short allowances (by whether a frame has been read); the
  // program keeps ocr_allowance, and waits for the worker to start on a
  // request as long as for the first answer.
  void set_allowance_for_tests(std::function<std::chrono::nanoseconds(bool read_before)> allowance);
  void set_start_limit_for_tests(std::chrono::nanoseconds limit) { start_limit_ = limit; }
  void set_whole_limit_for_tests(std::chrono::nanoseconds limit) { whole_limit_ = limit; }
  void fail_for_tests(bool fail) { flags_->failing.store(fail, std::memory_order_release); }
  void stall_for_tests(bool stall) { flags_->stalling.store(stall, std::memory_order_release); }

 private:
  void offer_unanswered(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, bool warm_up);
  // Whether the recording under way now has stopped, for a frame of it.
  std::function<bool()> unused_once_stopped() const;

  std::shared_ptr<OcrFlags> flags_ = std::make_shared<OcrFlags>();
  std::atomic<bool> ended_{false};  // no worker starts again once ended
  platform::threads::OnceWorker<OcrRequest> worker_;
  std::function<std::chrono::nanoseconds(bool)> allowance_;
  std::chrono::nanoseconds start_limit_;
  std::chrono::nanoseconds whole_limit_ = std::chrono::seconds(90);
  RecordingNow recording_;
};

}  // namespace recorder::capture::ocr
