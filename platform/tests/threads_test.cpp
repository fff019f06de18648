#include "platform/threads.hpp"

#include <gtest/gtest.h>

#include "testkit/case_name.hpp"

#include <atomic>
#include <cctype>
#include <set>
#include <thread>
#include <vector>

#include "platform/runtime.hpp"
#include "testkit/testkit.hpp"

namespace threads_test {

using namespace platform;
using namespace platform::threads;
using namespace std::chrono_literals;

TEST(Channel, KeepsOrderAndClosesWhenTheLastSenderGoes) {
  auto [tx, rx] = channel<int>();
  {
    auto tx2 = tx;
    tx.send(1);
    tx2.send(2);
  }
  tx.send(3);
  tx = Sender<int>();
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), 3);
  EXPECT_EQ(rx.recv(), std::nullopt);  // closed, not blocked
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = channel<int>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(1));
  EXPECT_FALSE(tx.connected());
}

TEST(BoundedChannel, AnswersFullAtCapacityWithoutWaitingAndClosedOnceTheReceiverIsGone) {
  auto [tx, rx] = bounded_channel<int>(2);
  EXPECT_EQ(tx.try_send(1), Offer::sent);
  EXPECT_EQ(tx.try_send(2), Offer::sent);
  EXPECT_EQ(tx.try_send(3), Offer::full);
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(tx.try_send(4), Offer::sent);  // taking one made room for one
  EXPECT_EQ(tx.try_send(5), Offer::full);
  EXPECT_EQ(rx.try_recv(), 2);
  EXPECT_EQ(rx.try_recv(), 4);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  { auto gone = std::move(rx); }
  EXPECT_EQ(tx.try_send(6), Offer::closed);
  EXPECT_FALSE(tx.send(7));
  EXPECT_EQ(Sender<int>().try_send(8), Offer::closed);

  // Asking for no room still gives a channel that holds one message, never
  // one without a bound.
  auto [one, one_rx] = bounded_channel<int>(0);
  EXPECT_EQ(one.try_send(1), Offer::sent);
  EXPECT_EQ(one.try_send(2), Offer::full);
}

TEST(Channel, AnUnboundedChannelIsNeverFull) {
  auto [tx, rx] = channel<int>();
  for (int i = 0; i < 10'000; ++i) ASSERT_EQ(tx.try_send(i), Offer::sent);
  EXPECT_EQ(rx.recv(), 0);
  { auto gone = std::move(rx); }
  EXPECT_EQ(tx.try_send(1), Offer::closed);
}

TEST(BoundedChannel, ARefusedMessageEndsOutsideTheLockAndItsReplySenderWithIt) {
  // The message's end reaches back into the channel, as the waiter of a
  // reply sender it carries may; ended under the channel's lock it would
  // deadlock.
  struct Request {
    std::promise<int> reply;
    std::shared_ptr<void> on_end;
  };
  auto [tx, rx] = bounded_channel<Request>(1);
  int ends = 0;
  auto request = [&, &tx = tx] {
    return Request{{}, std::shared_ptr<void>(nullptr, [&](void*) {
                     tx.connected();
                     ++ends;
                   })};
  };
  ASSERT_EQ(tx.try_send(request()), Offer::sent);

  auto full = request();
  auto full_reply = full.reply.get_future();
  EXPECT_EQ(tx.try_send(std::move(full)), Offer::full);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(wait_reply_for(full_reply, 0ms).error(), NoReply::gone);

  { auto gone = std::move(rx); }  // the queued one ends here
  EXPECT_EQ(ends, 2);
  auto closed = request();
  auto closed_reply = closed.reply.get_future();
  EXPECT_EQ(tx.try_send(std::move(closed)), Offer::closed);
  EXPECT_EQ(ends, 3);
  EXPECT_EQ(wait_reply_for(closed_reply, 0ms).error(), NoReply::gone);
}

// Senders waiting on a full channel, and what sets them going.
struct WaitingSendCase {
  const char* what;
  std::function<void(Receiver<int>&)> then;
  bool sent;  // what every waiting `send` answers
};
void PrintTo(const WaitingSendCase& c, std::ostream* os) { *os << c.what; }
class WaitingSend : public ::testing::TestWithParam<WaitingSendCase> {};

TEST_P(WaitingSend, WakesEveryWaitingSender) {
  auto [tx, rx] = bounded_channel<int>(1);
  ASSERT_EQ(tx.try_send(0), Offer::sent);
  constexpr int kSenders = 3;
  std::vector<std::future<bool>> answers;
  for (int i = 1; i <= kSenders; ++i) {
    auto answer = std::make_shared<std::promise<bool>>();
    answers.push_back(answer->get_future());
    // Detached, so that a sender that never wakes fails the test instead of hanging it.
    ASSERT_TRUE(spawn_detached("", [tx = tx, i, answer] { answer->set_value(tx.send(i)); }).ok());
  }
  std::this_thread::sleep_for(50ms);
  for (auto& answer : answers) EXPECT_EQ(answer.wait_for(0ms), std::future_status::timeout);

  GetParam().then(rx);
  for (auto& answer : answers) EXPECT_EQ(wait_reply_for(answer, 5s).value(), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    BoundedChannel, WaitingSend,
    ::testing::Values(
        WaitingSendCase{"room comes, one place at a time",
                        [](Receiver<int>& rx) {
                          std::set<int> got;
                          for (int i = 0; i <= 3; ++i) {
                            auto message = rx.recv_for(5s);
                            ASSERT_TRUE(message);
                            got.insert(*message);
                          }
                          EXPECT_EQ(got, (std::set<int>{0, 1, 2, 3}));
                        },
                        true},
        WaitingSendCase{"the receiver goes", [](Receiver<int>& rx) { auto gone = std::move(rx); },
                        false}),
    testkit::named_by_what);

TEST(ThreadNames, AreCutToWhatLinuxKeeps) {
  EXPECT_EQ(system_thread_name("quellmark-click-hook"), "quellmark-click");
  EXPECT_EQ(system_thread_name("step-check"), "step-check");
  // Never half a character.
  EXPECT_EQ(system_thread_name("abcdefghijklmn\xc3\xa9z"), "abcdefghijklmn");
}

TEST(OnceWorker, StartsOnceUnderConcurrentFirstUseAndEndsWithItsLastSender) {
  std::atomic<int> bodies{0};
  std::atomic<int> handled{0};
  std::atomic<bool> ended{false};
  auto worker = std::make_unique<OnceWorker<int>>("step-check", [&](Receiver<int> rx) {
    ++bodies;
    serve(rx, "step-check", [&](int) { ++handled; });
    ended = true;
  });
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) callers.emplace_back([&] { ASSERT_TRUE(worker->send(1).ok()); });
  for (auto& t : callers) t.join();
  EXPECT_TRUE(testkit::wait_until([&] { return handled == 8; }));
  EXPECT_EQ(bodies, 1);
  EXPECT_FALSE(ended);
  worker.reset();  // the cell held the last sender
  EXPECT_TRUE(testkit::wait_until([&] { return ended.load(); }));
}

TEST(OnceWorker, AFailedStartFailsTheCallerAndLeavesTheCellEmpty) {
  std::atomic<int> handled{0};
  OnceWorker<int> worker("", [&](Receiver<int> rx) { serve(rx, "w", [&](int) { ++handled; }); });
  fail_next_thread_starts_for_tests(1);
  auto first = worker.send(1);
  ASSERT_FALSE(first.ok());
  EXPECT_NE(first.error().message.find("thread"), std::string::npos);
  EXPECT_FALSE(worker.started());
  EXPECT_TRUE(worker.send(2).ok());  // the next call tries again
  EXPECT_TRUE(testkit::wait_until([&] { return handled == 1; }));
}

TEST(OnceWorker, AnOfferFailsWhenTheThreadCannotStartAndOtherwiseAnswersTheChannel) {
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::atomic<int> handled{0};
  // The worker takes nothing until the gate opens, and ends at a 0.
  OnceWorker<int> worker(
      "intake",
      [&](Receiver<int> rx) {
        gate.wait();
        while (auto n = rx.recv()) {
          if (*n == 0) return;
          ++handled;
        }
      },
      1);
  fail_next_thread_starts_for_tests(1);
  auto refused = worker.offer(1);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("thread"), std::string::npos);
  EXPECT_FALSE(worker.started());

  EXPECT_EQ(worker.offer(2).value(), Offer::sent);
  EXPECT_EQ(worker.offer(3).value(), Offer::full);
  open.set_value();
  EXPECT_TRUE(testkit::wait_until([&] { return handled == 1; }));
  EXPECT_TRUE(worker.send(0).ok());
  EXPECT_TRUE(testkit::wait_until([&] {
    auto answer = worker.offer(4);
    return answer.ok() && *answer == Offer::closed;
  }));
  EXPECT_EQ(handled, 1);
}

// The three ways a wait for a reply ends, and what `wait_reply` makes of them.
struct ReplyCase {
  const char* what;
  std::function<void(std::optional<std::promise<int>>&, std::future<int>&)> meanwhile;
  std::chrono::milliseconds timeout;
  std::optional<int> value;
  NoReply missing;  // when there is no value
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.what; }
class WaitReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(WaitReply, TellsTheOutcomes) {
  const auto& c = GetParam();
  auto wait = [&](auto&& waiter) {
    auto pair = one_shot<int>();
    std::optional<std::promise<int>> sender(std::move(pair.sender));
    c.meanwhile(sender, pair.receiver);
    auto start = std::chrono::steady_clock::now();
    auto answer = waiter(pair.receiver);
    auto waited = std::chrono::steady_clock::now() - start;
    // An answer known early is not held back until the time-out.
    EXPECT_LT(waited, 2s);
    if (!c.value && c.missing == NoReply::timed_out) {
      EXPECT_GE(waited, c.timeout);
    }
    return answer;
  };
  auto reply = wait([&](std::future<int>& f) { return wait_reply_for(f, c.timeout); });
  if (c.value) {
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(*reply, *c.value);
  } else {
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), c.missing);
  }
  EXPECT_EQ(wait([&](std::future<int>& f) { return wait_reply(f, c.timeout); }), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Threads, WaitReply,
    ::testing::Values(
        ReplyCase{"a value",
                  [](auto& sender, auto&) { sender->set_value(7); }, 10s, 7, {}},
        ReplyCase{"a value sent while waiting",
                  [](auto& sender, auto&) {
                    spawn_detached("", [s = std::move(*sender)]() mutable {
                      std::this_thread::sleep_for(20ms);
                      s.set_value(8);
                    });
                  },
                  10s, 8, {}},
        ReplyCase{"the sender dropped unanswered",
                  [](auto& sender, auto&) { sender.reset(); }, 10s, std::nullopt, NoReply::gone},
        ReplyCase{"a reply already taken",
                  [](auto& sender, auto& receiver) {
                    sender->set_value(9);
                    receiver.get();
                  },
                  10s, std::nullopt, NoReply::gone},
        ReplyCase{"no answer in time", [](auto&, auto&) {}, 30ms, std::nullopt,
                  NoReply::timed_out}),
    testkit::named_by_what);

TEST(Worker, AHandlerThatThrowsIsReportedAndTheNextMessageIsAnswered) {
  std::vector<std::string> reports;
  std::mutex m;
  set_crash_reporter([&](std::string_view where, std::string_view what) {
    std::lock_guard lock(m);
    reports.push_back(std::string(where) + ": " + std::string(what));
  });
  struct Request {
    int n;
    std::shared_ptr<std::promise<int>> reply;
  };
  OnceWorker<Request> worker("values", [](Receiver<Request> rx) {
    serve(rx, "values", [](Request& r) {
      if (r.n == 0) throw std::runtime_error("no zero");
      r.reply->set_value(r.n * 2);
    });
  });
  auto bad = std::make_shared<std::promise<int>>();
  auto bad_reply = bad->get_future();
  ASSERT_TRUE(worker.send({0, std::move(bad)}).ok());
  // The failed request's reply sender died with it: disconnection, not a hang.
  EXPECT_EQ(wait_reply(bad_reply, 2s), std::nullopt);
  auto good = std::make_shared<std::promise<int>>();
  auto good_reply = good->get_future();
  ASSERT_TRUE(worker.send({21, std::move(good)}).ok());
  EXPECT_EQ(wait_reply(good_reply, 2s), 42);
  set_crash_reporter(nullptr);
  std::lock_guard lock(m);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "values: no zero");
}

TEST(Generation, StopsALoopAtItsNextPass) {
  Generation family;
  std::atomic<int> passes{0};
  std::atomic<bool> ended{false};
  auto carried = family.current();
  ASSERT_TRUE(spawn_detached("outline", [&, carried] {
                repeat_while_current(family, carried, 1ms, [&] {
                  ++passes;
                  return true;
                });
                ended = true;
              }).ok());
  EXPECT_TRUE(testkit::wait_until([&] { return passes > 2; }));
  EXPECT_EQ(family.bump(), carried + 1);
  EXPECT_TRUE(testkit::wait_until([&] { return ended.load(); }));
  int after = passes;
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(passes, after);
}

TEST(PumpThread, ReportsReadinessHandlesMessagesAndEndsOnQuit) {
  std::atomic<bool> uninstalled{false};
  std::atomic<int> sum{0};
  std::uint64_t pump_id = 0;
  {
    auto pump = PumpThread<int>::start(
        "quellmark-values", [] { return true; }, [&](int& n) { sum += n; },
        [&] { uninstalled = true; });
    ASSERT_TRUE(pump.ok());
    EXPECT_TRUE(pump->ready().installed);
    pump_id = pump->ready().thread_id;
    EXPECT_NE(pump_id, os_thread_id());
    pump->post(2);
    pump->post(3);
    EXPECT_TRUE(testkit::wait_until([&] { return sum == 5; }));
    EXPECT_FALSE(uninstalled);
  }  // dropping the handle sends the quit message
  EXPECT_TRUE(testkit::wait_until([&] { return uninstalled.load(); }));
}

TEST(PumpThread, AFailedInstallIsReportedAndTheThreadEnds) {
  auto pump = PumpThread<int>::start("hook", [] { return false; }, [](int&) {});
  ASSERT_TRUE(pump.ok());
  EXPECT_FALSE(pump->ready().installed);
  // The thread ends at once; soon nobody listens any more.
  EXPECT_TRUE(testkit::wait_until([&] { return !pump->post(1); }));
}

TEST(Runtime, ABodyThatThrowsStillReachesItsCaller) {
  Runtime runtime(Runtime::Sizes{2, 2});
  std::promise<std::string> failure;
  auto got = failure.get_future();
  runtime.spawn_blocking([] { throw std::runtime_error("disk on fire"); },
                         [&](const std::string& what) { failure.set_value(what); });
  ASSERT_EQ(got.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(got.get(), "disk on fire");
  std::promise<int> ok;
  auto answer = ok.get_future();
  runtime.spawn([&] { ok.set_value(7); });
  EXPECT_EQ(answer.get(), 7);
}

}  // namespace threads_test
