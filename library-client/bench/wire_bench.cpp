// Reading the guide list of a large server library: 5,000 summaries, about
// 1 MB of JSON. The watcher reads it on every pass, so it must stay well
// under 20 ms on one core.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "libclient/transfer.hpp"
#include "libclient/wire.hpp"
#include "stand_in.hpp"

namespace {

std::string hex_digits(unsigned seed, std::size_t count) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    out += kDigits[(seed >> 16) & 0xF];
  }
  return out;
}

const std::string& large_guide_list() {
  static const std::string body = [] {
    std::string text = "{\"guides\":[";
    for (unsigned i = 0; i < 5000; ++i) {
      if (i > 0) text += ',';
      char title[64];
      std::snprintf(title, sizeof title, "Set up the printer, part %u", i);
      text += R"({"id":")" + hex_digits(i, 32) + R"(","title":")" + title + R"(","steps":)" + std::to_string(i % 90) +
              R"(,"updatedAt":"2024-05-01T10:00:00.000Z","etag":")" + hex_digits(i + 7, 64) + "\"";
      text += i % 2 == 0 ? R"(,"coverHash":")" + hex_digits(i + 13, 64) + "\"}" : std::string(R"(,"coverHash":null})");
    }
    text += "]}";
    return text;
  }();
  return body;
}

void ReadGuideList(benchmark::State& state) {
  const std::string& body = large_guide_list();
  for (auto _ : state) {
    auto list = libclient::read_guide_list(body);
    if (!list || list->guides.size() != 5000) state.SkipWithError("the list did not read");
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["bytes"] = static_cast<double>(body.size());
}
BENCHMARK(ReadGuideList)->Unit(benchmark::kMillisecond);

// The same list as one whole exchange with the stand-in on loopback: a
// fresh TCP connection and TLS 1.3 handshake, the request, the answer read
// and checked. Under 50 ms on one core, the stand-in's side included.
void ListGuidesOverLoopback(benchmark::State& state) {
  standin::LibraryServer server;
  const std::string& body = large_guide_list();
  server.script_next("GET", "/v1/guides", standin::answer(200, {{"Content-Type", "application/json"}}, body),
                     1'000'000);
  const auto client = standin::client_for(server, std::string(64, 'a'));
  for (auto _ : state) {
    auto list = libclient::list_guides(client);
    if (!list || list->guides.size() != 5000) state.SkipWithError("the list did not arrive");
    benchmark::DoNotOptimize(list);
  }
  state.counters["handshakes"] = static_cast<double>(server.handshakes());
  state.counters["resumed"] = static_cast<double>(server.resumed_handshakes());
}
BENCHMARK(ListGuidesOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
