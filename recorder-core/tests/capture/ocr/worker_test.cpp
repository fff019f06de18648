#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture/ocr/worker.hpp"
#include "testkit/testkit.hpp"

namespace recorder::capture::ocr {
namespace worker_test {

using namespace std::chrono_literals;

// An engine that answers one line per call, can be held in a call, and
// counts its calls.
class FakeReader final : public engine::TextReader {
 public:
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    bool hold = false;
    int calls = 0;
    bool empty = false;
    std::atomic<int> ended{0};
    // The first `long_reads` reads run until told to give way (a dense screen).
    int long_reads = 0;
    int gave_way = 0;
  };
  explicit FakeReader(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  ~FakeReader() override { ++shared_->ended; }
  std::optional<std::vector<engine::LocatedLine>> recognize_regions(const FrameView&, std::span<const Box>) override {
    std::unique_lock lock(shared_->lock);
    ++shared_->calls;
    shared_->changed.notify_all();
    if (give_way_ && shared_->calls <= shared_->long_reads) {
      while (!give_way_()) shared_->changed.wait_for(lock, 5ms);
      ++shared_->gave_way;
      shared_->changed.notify_all();
      return std::nullopt;
    }
    shared_->changed.wait(lock, [&] { return !shared_->hold; });
    if (shared_->empty) return std::vector<engine::LocatedLine>{};
    engine::LocatedLine line{"ab cd", {}, {1, 2, 30, 10}, {0, 0, 64, 32}};
    line.chars = {{0, 1, 1, 2, 5, 10}, {1, 2, 6, 2, 5, 10}, {3, 4, 15, 2, 5, 10}, {4, 5, 20, 2, 5, 10}};
    return std::vector<engine::LocatedLine>{line};
  }
  std::uint8_t backend() const override { return 1; }
  void give_way_when(std::function<bool()> asked) override { give_way_ = std::move(asked); }

 private:
  std::shared_ptr<Shared> shared_;
  std::function<bool()> give_way_;
};

void wait_for_calls(FakeReader::Shared& shared, int calls) {
  std::unique_lock lock(shared.lock);
  shared.changed.wait(lock, [&] { return shared.calls >= calls; });
}

void release(FakeReader::Shared& shared) {
  {
    std::lock_guard lock(shared.lock);
    shared.hold = false;
  }
  shared.changed.notify_all();
}

std::vector<std::uint8_t> frame_bytes() { return std::vector<std::uint8_t>(64 * 32 * 4, 200); }

TEST(Allowance, Is90SecondsUntilTheFirstAnswerAnd8After) {
  EXPECT_EQ(ocr_allowance(false), 90s);
  EXPECT_EQ(ocr_allowance(true), 8s);
}

TEST(Worker, AnswersWithSpanBoxesAsUnionsOrNotFound) {
  auto shared = std::make_shared<FakeReader::Shared>();
  RecognitionQueue queue([shared] { return std::make_unique<FakeReader>(shared); });
  EXPECT_FALSE(queue.answered());
  auto px = frame_bytes();
  auto answer = queue.recognize({px, 64, 32}, [](std::string_view) {
    return std::vector<ByteSpan>{{0, 2}, {1, 1}, {0, 5}, {3, 4}};
  });
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->size(), 1u);
  const auto& spans = (*answer)[0].span_boxes;
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_TRUE(spans[0].found);
  EXPECT_DOUBLE_EQ(spans[0].x, 1);
  EXPECT_DOUBLE_EQ(spans[0].width, 10);
  EXPECT_FALSE(spans[1].found);  // an empty range covers no character
  EXPECT_DOUBLE_EQ(spans[2].width, 24);
  EXPECT_DOUBLE_EQ(spans[3].x, 15);
  EXPECT_TRUE(queue.answered());
  EXPECT_EQ(queue.backend(), 1);
}

// The program's end asks the worker to end its engine, whose handles end
// with it; a queue that never started has nothing to end.
TEST(Worker, EndingTheQueueEndsItsEngineOnItsThread) {
  struct Counted final : engine::TextReader {
    explicit Counted(std::shared_ptr<std::atomic<int>> alive) : alive_(std::move(alive)) { ++*alive_; }
    ~Counted() override { --*alive_; }
    std::optional<std::vector<engine::LocatedLine>> recognize_regions(const FrameView&, std::span<const Box>) override {
      return std::vector<engine::LocatedLine>{};
    }
    std::uint8_t backend() const override { return 1; }
    std::shared_ptr<std::atomic<int>> alive_;
  };
  auto alive = std::make_shared<std::atomic<int>>(0);
  RecognitionQueue idle([alive] { return std::make_unique<Counted>(alive); });
  EXPECT_TRUE(idle.end(1s));
  RecognitionQueue queue([alive] { return std::make_unique<Counted>(alive); });
  auto px = frame_bytes();
  ASSERT_TRUE(queue.recognize({px, 64, 32}, [](std::string_view) { return std::vector<ByteSpan>{}; }));
  EXPECT_EQ(alive->load(), 1);
  EXPECT_TRUE(queue.end(5s));
  EXPECT_EQ(alive->load(), 0);
  EXPECT_EQ(queue.recognize({px, 64, 32}, {}).error(), OcrError::Unreachable);
}

// The end does not wait for a long read, nor for what is queued behind it,
// nor for a requester that still holds a sending end: the read gives way,
// the queued request is dropped unread and the engine ends at once.
TEST(Worker, TheEndHasTheReadUnderWayGiveWayAndDropsWhatIsQueued) {
  auto shared = std::make_shared<FakeReader::Shared>();
  shared->long_reads = 1;
  RecognitionQueue queue([shared] { return std::make_unique<FakeReader>(shared); });
  queue.set_allowance_for_tests([](bool) { return std::chrono::nanoseconds(1min); });
  auto px = frame_bytes();
  OcrAnswer read = std::vector<RecognizedLine>{};
  OcrAnswer queued = std::vector<RecognizedLine>{};
  std::thread reading([&] { read = queue.recognize({px, 64, 32}, {}); });
  wait_for_calls(*shared, 1);
  std::thread behind([&] { queued = queue.recognize({px, 64, 32}, {}); });
  std::this_thread::sleep_for(50ms);
  auto held = queue.queue();
  ASSERT_TRUE(held);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(queue.end(5s));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  reading.join();
  behind.join();
  EXPECT_EQ(shared->ended.load(), 1);
  EXPECT_FALSE(read);
  EXPECT_FALSE(queued);
  std::lock_guard lock(shared->lock);
  EXPECT_EQ(shared->gave_way, 1);
  EXPECT_EQ(shared->calls, 1) << "a request queued before the end was read";
}

// A test's failing recogniser fails every read on the worker, as one
// without an engine, and reads again once let be.
TEST(Worker, AFailingRecogniserFailsEveryReadUntilLetBe) {
  auto shared = std::make_shared<FakeReader::Shared>();
  RecognitionQueue queue([shared] { return std::make_unique<FakeReader>(shared); });
  auto px = frame_bytes();
  queue.fail_for_tests(true);
  for (int i = 0; i < 2; ++i) {
    auto answer = queue.recognize({px, 64, 32}, {});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), OcrError::Failed);
  }
  EXPECT_FALSE(queue.answered());
  queue.fail_for_tests(false);
  EXPECT_TRUE(queue.recognize({px, 64, 32}, {}));
  EXPECT_EQ(shared->calls, 1);
}

TEST(Worker, RefusesFramesThatDoNotHoldTheirSizeUnsent) {
  auto shared = std::make_shared<FakeReader::Shared>();
  RecognitionQueue queue([shared] { return std::make_unique<FakeReader>(shared); });
  auto px = frame_bytes();
  for (FrameView bad : {FrameView{px, 0, 32}, FrameView{px, 64, 0}, FrameView{std::span(px).first(100), 64, 32},
                        FrameView{px, 0xffffffffu, 0xffffffffu}}) {
    auto answer = queue.recognize(bad, {});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), OcrError::Failed);
  }
  EXPECT_EQ(shared->calls, 0);
}

TEST(Worker, AThirdRequesterIsUnreachableAndATimedOutOneIsSkipped) {
  auto shared = std::make_shared<FakeReader::Shared>();
  shared->hold = true;
  RecognitionQueue queue([shared] { return std::make_unique<FakeReader>(shared); });
  queue.set_allowance_for_tests([](bool) { return std::chrono::nanoseconds(150ms); });
  queue.set_start_limit_for_tests(0ns);
  auto px = frame_bytes();
  std::thread first([&] { (void)queue.recognize({px, 64, 32}, {}); });
  {
    std::unique_lock lock(shared->lock);
    shared->changed.wait(lock, [&] { return shared->calls == 1; });
  }
  // Of the next two, the one that reaches the queue first waits there and
  // times out; the other finds it full. Which one comes first is up to the
  // scheduler, so the two are judged as a pair.
  OcrAnswer second = OcrError::Failed;
  std::thread waiting([&] { second = queue.recognize({px, 64, 32}, {}); });
  std::this_thread::sleep_for(30ms);
  auto third = queue.recognize({px, 64, 32}, {});
  waiting.join();
  ASSERT_FALSE(third);
  ASSERT_FALSE(second);
  std::multiset<OcrError> ends{second.error(), third.error()};
  EXPECT_EQ(ends, (std::multiset<OcrError>{OcrError::Unreachable, OcrError::TimedOut}));
  {
    std::lock_guard lock(shared->lock);
    shared->hold = false;
  }
  shared->changed.notify_all();
  first.join();
  // The abandoned second request is dropped without an engine call.
  queue.set_allowance_for_tests([](bool) { return std::chrono::nanoseconds(5s); });
  ASSERT_TRUE(queue.recognize({px, 64, 32}, {}));
  EXPECT_EQ(shared->calls, 2);
}

// A frame queued behind a long read is answered: its allowance runs from
// when the worker starts on it. Once started, the allowance still holds.
TEST(Worker, AnAllowanceRunsFromTheStartOfTheRequestsOwnRead) {
  auto shared = std::make_shared<FakeReader::Shared>();
  shared->hold = true;
  RecognitionQueue queue([shared] { return std::make_unique<FakeReader>(shared); });
  queue.set_allowance_for_tests([](bool) { return std::chrono::nanoseconds(150ms); });
  auto px = frame_bytes();
  OcrAnswer first = OcrError::Failed;
  std::thread ahead([&] { first = queue.recognize({px, 64, 32}, {}); });
  wait_for_calls(*shared, 1);
  OcrAnswer queued = OcrError::Failed;
  std::thread behind([&] { queued = queue.recognize({px, 64, 32}, {}); });
  std::this_thread::sleep_for(500ms);  // over three allowances in the queue
  release(*shared);
  ahead.join();
  behind.join();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), OcrError::TimedOut);
  EXPECT_TRUE(queued) << "the queued frame was charged for the read ahead of it";
  EXPECT_EQ(shared->calls, 2);
}

// The start's warm-up gives way to a click's frame, and one still queued
// is not begun while a click waits.
TEST(Worker, AWarmUpReadGivesWayToAFrameSomebodyWaitsFor) {
  auto shared = std::make_shared<FakeReader::Shared>();
  shared->long_reads = 1;
  RecognitionQueue queue([shared] { return std::make_unique<FakeReader>(shared); });
  queue.set_allowance_for_tests([](bool) { return std::chrono::nanoseconds(2s); });
  auto px = frame_bytes();
  queue.warm_up();
  wait_for_calls(*shared, 1);
  queue.warm_up();  // waits in the queue
  const auto asked = std::chrono::steady_clock::now();
  auto answer = queue.recognize({px, 64, 32}, {});
  ASSERT_TRUE(answer);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  std::lock_guard lock(shared->lock);
  EXPECT_EQ(shared->gave_way, 1);
  EXPECT_EQ(shared->calls, 2) << "the queued warm-up was read while the click waited";
}

// An engine that detects, then reads its lines one by one, telling of each
// piece, and stops between lines when asked to give way. A line may stall
// it: a stalled line ends only when the read is given up.
class PacedReader final : public engine::TextReader {
 public:
  struct Shared {
    std::atomic<int> lines{6};
    std::chrono::milliseconds each{40};
    std::atomic<int> stall_at{-1};  // the line that never finishes
    std::atomic<int> reads{0};
    std::atomic<int> lines_read{0};  // over all reads
    std::atomic<int> gave_way{0};
    std::atomic<bool> given_up{false};  // this read's give_way said so
    std::atomic<int> lines_after_giving_up{0};
  };
  explicit PacedReader(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::optional<std::vector<engine::LocatedLine>> recognize_regions(const FrameView&, std::span<const Box>) override {
    ++shared_->reads;
    shared_->given_up = false;
    auto asked = [&] { return give_way_ && give_way_(); };
    const int lines = shared_->lines.load();
    const int stall_at = shared_->stall_at.load();
    std::vector<Box> boxes;
    for (int i = 0; i < lines; ++i) boxes.push_back({0, 10.0 * i, 60, 8});
    if (progress_.piece_done) progress_.piece_done();  // the one tile
    if (progress_.lines_found) progress_.lines_found(boxes);
    std::vector<engine::LocatedLine> out;
    for (int i = 0; i < lines; ++i) {
      if (asked()) {
        ++shared_->gave_way;
        if (progress_.lines_read) progress_.lines_read(out);
        return std::nullopt;
      }
      if (i == stall_at) {
        while (!asked()) std::this_thread::sleep_for(2ms);
        shared_->given_up = true;
        continue;  // the stalled line ends once given up, and the read is asked again
      }
      std::this_thread::sleep_for(shared_->each);
      ++shared_->lines_read;
      if (shared_->given_up) ++shared_->lines_after_giving_up;
      if (progress_.piece_done) progress_.piece_done();
      out.push_back({"line", {}, boxes[i], {0, 0, 64, 32}});
    }
    return out;
  }
  std::uint8_t backend() const override { return 1; }
  void give_way_when(std::function<bool()> asked) override { give_way_ = std::move(asked); }
  void report_progress_to(Progress progress) override { progress_ = std::move(progress); }

 private:
  std::shared_ptr<Shared> shared_;
  std::function<bool()> give_way_;
  Progress progress_;
};

// The allowance is the time a read may go without finishing a piece: a slow
// read that keeps finishing lines is waited for well past it, one that
// stalls is given up that long after its last piece, and no read is waited
// for past the whole limit however it goes. A read given up tells what it
// had detected, for its frame to be covered, and the lines it had read, with
// the scanner's ranges, to be masked as read.
TEST(Worker, TheAllowanceWatchesTheReadsProgress) {
  struct Case {
    const char* name;
    int stall_at;
    std::chrono::milliseconds whole;
    bool answered;
    std::chrono::milliseconds at_least, at_most;
    int read_at_least, read_at_most;  // the lines a read given up had read
  };
  const Case cases[] = {
      {"slow but going", -1, 10s, true, 200ms, 2s, 0, 0},
      {"stalled at its third line", 2, 10s, false, 80ms + 150ms, 2s, 2, 2},
      {"going past the whole limit", -1, 120ms, false, 120ms, 2s, 1, 5},
  };
  const LineScanner first_word = [](std::string_view) { return std::vector<ByteSpan>{{0, 4}}; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shared = std::make_shared<PacedReader::Shared>();
    shared->stall_at = c.stall_at;
    RecognitionQueue queue([shared] { return std::make_unique<PacedReader>(shared); });
    queue.set_allowance_for_tests([](bool) { return std::chrono::nanoseconds(150ms); });
    queue.set_whole_limit_for_tests(c.whole);
    auto px = frame_bytes();
    ReadSoFar so_far;
    const auto asked = std::chrono::steady_clock::now();
    auto answer = queue.recognize({px, 64, 32}, first_word, &so_far);
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(answer.ok(), c.answered);
    if (answer) {
      EXPECT_EQ(answer->size(), 6u);
    } else {
      EXPECT_EQ(answer.error(), OcrError::TimedOut);
      ASSERT_TRUE(so_far.lines);
      EXPECT_EQ(so_far.lines->size(), 6u);
      EXPECT_GE(static_cast<int>(so_far.read.size()), c.read_at_least);
      EXPECT_LE(static_cast<int>(so_far.read.size()), c.read_at_most);
      for (const RecognizedLine& line : so_far.read) EXPECT_EQ(line.span_boxes.size(), 1u);
    }
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.at_most);
  }
}

// A read whose requester gave up stops before its next line, and the queue
// goes on at once with the next frame.
TEST(Worker, AnAbandonedReadStopsWithinOneLine) {
  auto shared = std::make_shared<PacedReader::Shared>();
  shared->stall_at = 1;
  shared->lines = 40;
  RecognitionQueue queue([shared] { return std::make_unique<PacedReader>(shared); });
  queue.set_allowance_for_tests([](bool) { return std::chrono::nanoseconds(100ms); });
  auto px = frame_bytes();
  ASSERT_FALSE(queue.recognize({px, 64, 32}, {}));
  shared->stall_at = -1;
  shared->lines = 2;
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(queue.recognize({px, 64, 32}, {}));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  EXPECT_EQ(shared->gave_way.load(), 1);
  EXPECT_EQ(shared->lines_after_giving_up.load(), 0) << "the given-up read went on reading";
  EXPECT_EQ(shared->lines_read.load(), 1 + 2);
}

// The prefetch of the recording's screen is read to its end while the
// first click waits behind it, so the click finds its lines read; and the
// warm-up's answer alone leaves that click the first read's allowance.
TEST(Worker, ThePrefetchReadsOnAndTheFirstFrameKeepsTheLongAllowance) {
  auto shared = std::make_shared<PacedReader::Shared>();
  shared->each = 60ms;
  RecognitionQueue queue([shared] { return std::make_unique<PacedReader>(shared); });
  // 30 ms without a piece is too long once a frame has been read; before,
  // the models may still be loading.
  queue.set_allowance_for_tests([](bool read) { return std::chrono::nanoseconds(read ? 30ms : 5s); });
  auto px = frame_bytes();
  queue.warm_up();
  ASSERT_TRUE(testkit::wait_until([&] { return queue.answered(); }, 5s));
  queue.prefetch({px, 64, 32});
  ASSERT_TRUE(testkit::wait_until([&] { return shared->reads.load() == 2; }, 5s));
  auto answer = queue.recognize({px, 64, 32}, {});
  ASSERT_TRUE(answer) << "the first click got the short allowance";
  EXPECT_EQ(shared->gave_way.load(), 0) << "the prefetch gave way to the click";
  EXPECT_EQ(shared->lines_read.load(), 3 * 6);
  ASSERT_FALSE(queue.recognize({px, 64, 32}, {})) << "a read after a frame was read kept the long allowance";
}

TEST(Worker, AStoppedRecordingsFramesAreDroppedAndItsReadGivesWay) {
  auto shared = std::make_shared<FakeReader::Shared>();
  shared->long_reads = 1;
  auto recording = std::make_shared<std::atomic<std::uint64_t>>(7);
  RecognitionQueue queue([shared] { return std::make_unique<FakeReader>(shared); }, {},
                         [recording] { return recording->load(); });
  queue.set_allowance_for_tests([](bool) { return std::chrono::nanoseconds(2s); });
  auto px = frame_bytes();
  queue.prefetch({px, 64, 32});  // the start's read of a dense screen
  wait_for_calls(*shared, 1);
  queue.prefetch({px, 64, 32});  // a frame of the same recording, queued
  recording->store(0);           // the recording stops
  {
    std::unique_lock lock(shared->lock);
    ASSERT_TRUE(shared->changed.wait_for(lock, 5s, [&] { return shared->gave_way == 1; }));
  }
  // In review, a frame of no recording is read, and the queued one was not.
  auto answer = queue.recognize({px, 64, 32}, {});
  ASSERT_TRUE(answer);
  std::lock_guard lock(shared->lock);
  EXPECT_EQ(shared->calls, 2) << "the stopped recording's queued frame was read";
}

TEST(Worker, AnEmptyAnswerCountsAsAnswered) {
  auto shared = std::make_shared<FakeReader::Shared>();
  shared->empty = true;
  RecognitionQueue queue([shared] { return std::make_unique<FakeReader>(shared); });
  auto px = frame_bytes();
  auto answer = queue.recognize({px, 64, 32}, {});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->empty());
  EXPECT_TRUE(queue.answered());
}

TEST(Worker, WithoutAnEngineEveryRequestFailsAndWarmUpsGoOn) {
  RecognitionQueue queue([] { return std::unique_ptr<engine::TextReader>(); });
  queue.warm_up();
  auto px = frame_bytes();
  for (int i = 0; i < 2; ++i) {
    auto answer = queue.recognize({px, 64, 32}, {});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), OcrError::Failed);
  }
  EXPECT_EQ(queue.backend(), 0);
  EXPECT_FALSE(queue.answered());
  auto tx = queue.queue();
  ASSERT_TRUE(tx);
  // The warm-up is still sent: the queue takes it.
  std::this_thread::sleep_for(20ms);
  queue.warm_up();
}

TEST(Worker, WarmUpStopsOnceAnswered) {
  auto shared = std::make_shared<FakeReader::Shared>();
  RecognitionQueue queue([shared] { return std::make_unique<FakeReader>(shared); });
  auto px = frame_bytes();
  ASSERT_TRUE(queue.recognize({px, 64, 32}, {}));
  queue.warm_up();
  queue.prefetch({px, 0, 32});  // refused: nothing queued
  ASSERT_TRUE(queue.recognize({px, 64, 32}, {}));
  EXPECT_EQ(shared->calls, 2);
}

// The models are given back only while idle and allowed (no recording under
// way), and made again for the next request, which waits for them.
TEST(Worker, AnIdleEngineIsGivenBackWhenAllowedAndMadeAgainForTheNextRequest) {
  auto shared = std::make_shared<FakeReader::Shared>();
  auto built = std::make_shared<std::atomic<int>>(0);
  auto allowed = std::make_shared<std::atomic<bool>>(false);
  RecognitionQueue queue(
      [shared, built] {
        ++*built;
        return std::make_unique<FakeReader>(shared);
      },
      IdleRelease{20ms, [allowed] { return allowed->load(); }});
  auto px = frame_bytes();
  ASSERT_TRUE(queue.recognize({px, 64, 32}, {}));
  std::this_thread::sleep_for(120ms);
  EXPECT_TRUE(queue.answered()) << "given back while a recording was under way";
  EXPECT_EQ(built->load(), 1);

  allowed->store(true);
  ASSERT_TRUE(testkit::wait_until([&] { return !queue.answered(); }, 5s));
  allowed->store(false);
  auto answer = queue.recognize({px, 64, 32}, {});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->size(), 1u);
  EXPECT_TRUE(queue.answered());
  EXPECT_EQ(built->load(), 2);
  EXPECT_EQ(shared->calls, 2);
}

// What only the engine used is given back after the engine itself, once
// for each time it rests, and never while a recording keeps it.
TEST(Worker, WhatOnlyTheEngineUsedIsGivenBackEachTimeItRestsAfterIt) {
  auto shared = std::make_shared<FakeReader::Shared>();
  auto allowed = std::make_shared<std::atomic<bool>>(false);
  struct Rests {
    std::mutex lock;
    std::vector<int> engines_ended;  // at each call
  };
  auto rests = std::make_shared<Rests>();
  const auto rested_count = [&] {
    std::lock_guard lock(rests->lock);
    return rests->engines_ended.size();
  };
  RecognitionQueue queue([shared] { return std::make_unique<FakeReader>(shared); },
                         IdleRelease{20ms, [allowed] { return allowed->load(); },
                                     [shared, rests] {
                                       std::lock_guard lock(rests->lock);
                                       rests->engines_ended.push_back(shared->ended.load());
                                     }});
  auto px = frame_bytes();
  ASSERT_TRUE(queue.recognize({px, 64, 32}, {}));
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(rested_count(), 0u) << "given back while a recording was under way";

  allowed->store(true);
  ASSERT_TRUE(testkit::wait_until([&] { return rested_count() == 1; }, 5s));
  std::this_thread::sleep_for(120ms);
  EXPECT_EQ(rested_count(), 1u) << "given back again with no engine made since";
  ASSERT_TRUE(queue.recognize({px, 64, 32}, {}));
  ASSERT_TRUE(testkit::wait_until([&] { return rested_count() == 2; }, 5s));
  std::lock_guard lock(rests->lock);
  EXPECT_EQ(rests->engines_ended, (std::vector<int>{1, 2}));
}

// A warm-up after the models were given back makes them again before the
// next click asks; an engine that could not be built is not tried again.
TEST(Worker, AWarmUpMakesAGivenBackEngineAgainButAFailedOneStaysFailed) {
  auto shared = std::make_shared<FakeReader::Shared>();
  auto built = std::make_shared<std::atomic<int>>(0);
  RecognitionQueue queue(
      [shared, built] {
        ++*built;
        return std::make_unique<FakeReader>(shared);
      },
      IdleRelease{20ms, [] { return true; }});
  auto px = frame_bytes();
  ASSERT_TRUE(queue.recognize({px, 64, 32}, {}));
  ASSERT_TRUE(testkit::wait_until([&] { return !queue.answered(); }, 5s));
  queue.warm_up();
  ASSERT_TRUE(testkit::wait_until([&] { return built->load() == 2; }, 5s));

  auto attempts = std::make_shared<std::atomic<int>>(0);
  RecognitionQueue failing(
      [attempts] {
        ++*attempts;
        return std::unique_ptr<engine::TextReader>();
      },
      IdleRelease{20ms, [] { return true; }});
  for (int i = 0; i < 2; ++i) {
    auto answer = failing.recognize({px, 64, 32}, {});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), OcrError::Failed);
    std::this_thread::sleep_for(40ms);
  }
  EXPECT_EQ(attempts->load(), 1);
}

// The program's rule: the models rest once no recording is under way or
// starting. A stopped recording kept for review is none; before, its phase
// held them for the rest of the process.
struct RestCase {
  const char* name;
  session::SessionPhase phase;
  bool starting;
  bool rests;
};

class RecogniserRest : public ::testing::TestWithParam<RestCase> {};

TEST_P(RecogniserRest, FollowsTheRecording) {
  session::SessionFlags flags;
  flags.capture_phase.store(static_cast<std::uint8_t>(GetParam().phase));
  flags.start_under_way.store(GetParam().starting);
  EXPECT_EQ(recogniser_may_rest(flags), GetParam().rests);
}

INSTANTIATE_TEST_SUITE_P(
    Worker, RecogniserRest,
    ::testing::Values(RestCase{"NoRecording", session::SessionPhase::idle, false, true},
                      RestCase{"Recording", session::SessionPhase::recording, false, false},
                      RestCase{"StoppedInReview", session::SessionPhase::stopped, false, true},
                      RestCase{"StartCountingDown", session::SessionPhase::idle, true, false},
                      RestCase{"SingleStepCountingDownInReview", session::SessionPhase::stopped, true, false}),
    [](const ::testing::TestParamInfo<RestCase>& info) { return std::string(info.param.name); });

TEST(Worker, AWorkerThatCannotStartIsUnreachable) {
  auto shared = std::make_shared<FakeReader::Shared>();
  RecognitionQueue queue([shared] { return std::make_unique<FakeReader>(shared); });
  platform::threads::fail_next_thread_starts_for_tests(1);
  auto px = frame_bytes();
  auto answer = queue.recognize({px, 64, 32}, {});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), OcrError::Unreachable);
}

}  // namespace worker_test
}  // namespace recorder::capture::ocr
