#include <benchmark/benchmark.h>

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
