#include <benchmark/benchmark.h>

#include <cstdint>
#include <thread>

#include "platform/shell/headless.hpp"
#include "platform/threads.hpp"

using namespace platform;

// One message through a worker's channel and back on a one-shot reply: the
// round trip every click and lookup pays.
static void BM_WorkerRoundTrip(benchmark::State& state) {
  struct Request {
    int n;
    std::promise<int> reply;
  };
  threads::OnceWorker<Request> worker("bench", [](threads::Receiver<Request> rx) {
    threads::serve(rx, "bench", [](Request& r) { r.reply.set_value(r.n + 1); });
  });
  for (auto _ : state) {
    std::promise<int> reply;
    auto answer = reply.get_future();
    worker.send(Request{1, std::move(reply)});
    benchmark::DoNotOptimize(answer.get());
  }
}
BENCHMARK(BM_WorkerRoundTrip);

// `try_send` and `recv` through a bounded channel of 64 on one thread: what
// every hook event and intake offer pays on its way to a step, without
// another thread in the way. Each round fills the channel and drains it.
static void BM_BoundedTrySendRecv(benchmark::State& state) {
  constexpr int kCapacity = 64;
  auto [tx, rx] = threads::bounded_channel<int>(kCapacity);
  for (auto _ : state) {
    for (int i = 0; i < kCapacity; ++i) benchmark::DoNotOptimize(tx.try_send(i));
    for (int i = 0; i < kCapacity; ++i) benchmark::DoNotOptimize(rx.recv());
  }
  state.SetItemsProcessed(state.iterations() * kCapacity);
}
BENCHMARK(BM_BoundedTrySendRecv);

// The same channel with the receiver on a thread of its own, as a worker
// drains what a hook offers; offers that find it full are counted, not retried.
static void BM_BoundedTrySendToAWorker(benchmark::State& state) {
  auto [tx, rx] = threads::bounded_channel<int>(64);
  std::thread worker([rx = std::move(rx)]() mutable {
    while (auto n = rx.recv()) benchmark::DoNotOptimize(*n);
  });
  std::int64_t full = 0;
  for (auto _ : state) {
    if (tx.try_send(1) == threads::Offer::full) ++full;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["full"] =
      benchmark::Counter(static_cast<double>(full), benchmark::Counter::kAvgIterations);
  tx = threads::Sender<int>();  // the last sender: the worker drains and ends
  worker.join();
}
BENCHMARK(BM_BoundedTrySendToAWorker);

// Main-thread tasks posted from another thread and run by the loop.
static void BM_MainTaskThroughput(benchmark::State& state) {
  shell::HeadlessShell shell;
  std::thread loop([&] { shell.run(nullptr); });
  for (auto _ : state) {
    std::promise<void> ran;
    auto done = ran.get_future();
    for (int i = 0; i < 999; ++i) shell.post([] {});
    shell.post([&] { ran.set_value(); });
    done.wait();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  shell.post([&] { shell.quit(0); });
  loop.join();
}
BENCHMARK(BM_MainTaskThroughput);
