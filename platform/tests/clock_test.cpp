#include "platform/clock.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

TEST(FakeClockListener, HearsEachAdvanceAfterTheClockMovedAndMayReadOrAdvanceIt) {
  FakeClock clock(1'000);
  struct Heard {
    std::chrono::milliseconds by;
    std::int64_t wall;
    std::chrono::steady_clock::duration steady;
  };
  std::vector<Heard> heard;
  auto listener = clock.on_advance([&](std::chrono::milliseconds by) {
    heard.push_back({by, clock.now_ms(), clock.steady_now().time_since_epoch()});
    if (by == 10ms) clock.advance(5ms);  // heard again, on this thread
  });
  clock.advance(10ms);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].by, 10ms);
  EXPECT_EQ(heard[1].by, 5ms);
  // Both calls came after every move: the clock had already moved by 10 ms
  // when the first call read it, and by 15 ms once the second move was made.
  EXPECT_EQ(heard[0].wall, 1'010);
  EXPECT_EQ(heard[0].steady, 10ms);
  EXPECT_EQ(heard[1].wall, 1'015);
  EXPECT_EQ(heard[1].steady, 15ms);
  EXPECT_EQ(clock.now_ms(), 1'015);
}

TEST(FakeClockListener, ARemovalDuringDeliveryHoldsAtOnce) {
  FakeClock clock;
  int first = 0, second = 0, third = 0;
  FakeClock::Listener one, two, three;
  one = clock.on_advance([&](auto) {
    ++first;
    one.reset();    // itself, from inside its call
    three.reset();  // one still to be called in this delivery
  });
  two = clock.on_advance([&](auto) { ++second; });
  three = clock.on_advance([&](auto) { ++third; });
  clock.advance(1ms);
  clock.advance(1ms);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(third, 0);
  two = FakeClock::Listener();
  clock.advance(1ms);
  EXPECT_EQ(second, 2);
}

TEST(FakeClockListener, ARemovalFromAnotherThreadWaitsForTheCallAndLetsGoOfTheListener) {
  FakeClock clock;
  std::promise<void> first_open, second_open, first_entered, second_entered;
  auto first_gate = first_open.get_future();
  auto second_gate = second_open.get_future();
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> held = token;
  int calls = 0;
  auto first = clock.on_advance([&, token = std::move(token)](auto) {
    ++calls;
    first_entered.set_value();
    first_gate.wait();
  });
  auto second = clock.on_advance([&](auto) {
    second_entered.set_value();
    second_gate.wait();
  });

  std::thread advancing([&] { clock.advance(1ms); });
  first_entered.get_future().wait();
  auto removed = std::async(std::launch::async, [&] { first.reset(); });
  EXPECT_EQ(removed.wait_for(50ms), std::future_status::timeout);  // the call is under way
  first_open.set_value();
  EXPECT_EQ(removed.wait_for(5s), std::future_status::ready);
  // The advance still runs (the second listener holds it), yet what the
  // removed listener held is gone with the removal.
  second_entered.get_future().wait();
  EXPECT_TRUE(held.expired());
  second_open.set_value();
  advancing.join();

  second.reset();
  clock.advance(1ms);
  EXPECT_EQ(calls, 1);
}

TEST(SleepFor, OnAFakeClockWaitsUntilTheClockHasMovedThatFar) {
  auto fake = std::make_shared<FakeClock>();
  set_clock_for_tests(fake);
  std::promise<void> woke;
  auto woken = woke.get_future();
  std::thread sleeper([&] {
    sleep_for(2000ms);
    woke.set_value();
  });
  while (fake_sleepers_for_tests() != 1) std::this_thread::yield();
  fake->advance(1500ms);
  EXPECT_EQ(woken.wait_for(50ms), std::future_status::timeout) << "woke before its time had passed";
  fake->advance(499ms);
  EXPECT_EQ(woken.wait_for(50ms), std::future_status::timeout);
  fake->advance(1ms);
  EXPECT_EQ(woken.wait_for(5s), std::future_status::ready);
  sleeper.join();
  EXPECT_EQ(fake_sleepers_for_tests(), 0);
  set_clock_for_tests(nullptr);

  const auto start = std::chrono::steady_clock::now();
  sleep_for(20ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms) << "the system clock sleeps in real time";
}
