// Markdown to plain text: an ordinary suggestion body, and hostile answers
// after the cut to 16 times the description cap (32,000 UTF-16 units).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ai/plain.hpp"
#include "contracts/measures.hpp"

namespace {

constexpr std::uint64_t kDescriptionCap = 2000;

std::string times(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// About 2,000 units of what a model writes into a body: headings, a table,
// links, emphasis, code, lists, a quote and a callout.
std::string ordinary_body() {
  const std::string section =
      "## Configure the **rate limits**\n"
      "Open the **Rate Limiting** tab in the [dashboard](https://example.com/dash) and set the limits "
      "for your endpoints with `limits.yaml`.\n\n"
      "| Endpoint | Rate limit | Burst |\n"
      "|----------|:----------:|------:|\n"
      "| /api/v1/users | 100 req/min | 200 |\n"
      "| /api/v1/orders | 60 req/min | 100 |\n"
      "| /api/v1/admin | 20 req/min | 40 |\n\n"
      "- Click *Save Changes* in the top-right corner.\n"
      "- A green banner confirms the update &mdash; see [the docs][docs].\n"
      "1. [ ] Check the ~~old~~ new values.\n\n"
      "> Limits apply after a _short_ delay.\n\n"
      "::: tip \xF0\x9F\x92\xA1 Good to know\nUse <kbd>Ctrl</kbd>+<kbd>S</kbd> to save.\n:::\n\n";
  std::string body = "[docs]: https://example.com/docs\n\n";
  while (contracts::utf16_length(body) < 2000) body += section;
  return std::string(contracts::cut_to_utf16(body, 2000));
}

void OrdinaryBody(benchmark::State& state) {
  const std::string body = ordinary_body();
  for (auto _ : state) {
    auto plain = ai::markdown_to_plain(body);
    benchmark::DoNotOptimize(plain);
  }
  state.counters["units"] = static_cast<double>(contracts::utf16_length(body));
}
BENCHMARK(OrdinaryBody)->Unit(benchmark::kMicrosecond);

struct Hostile {
  const char* name;
  std::string text;
};

std::vector<Hostile> hostile_answers() {
  const std::size_t mebibyte = 1 << 20;
  std::string backquotes;
  for (std::size_t length = 1; length <= 2000; ++length) backquotes += std::string(length, '`') + "x";
  std::string spans;
  for (std::size_t length = 1; length <= 2000; ++length) spans += std::string(length, '`') + "a" + std::string(length, '`');
  // A defined label as long as a third of the cut, and link texts that
  // come close to it.
  const std::string long_label = "[" + times("[", 10000) + "]: x\n" + times("[", 10000) + "a" + times("]", 10000);
  return {
      {"nested links", times("[", 200000) + "a" + times("](x)", 200000)},
      {"open brackets", std::string(mebibyte, '[')},
      {"open angle brackets", std::string(mebibyte, '<')},
      {"backquote runs of every length", backquotes},
      {"code spans of every length", spans},
      {"links without their parenthesis", times("[a](", mebibyte / 4)},
      {"images without their parenthesis", times("![a](", mebibyte / 5)},
      {"emphasis that never closes", times(" _a", mebibyte / 6) + times(" a*", mebibyte / 6)},
      {"nested emphasis", times("*a ", mebibyte / 6) + times(" a*", mebibyte / 6)},
      {"references out of reach", times("&#", mebibyte / 2)},
      {"a long label", long_label},
      {"table rows", times("| a \\| b |\n", mebibyte / 11)},
  };
}

void HostileAnswer(benchmark::State& state) {
  static const std::vector<Hostile> answers = hostile_answers();
  const Hostile& answer = answers[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(answer.name);
  for (auto _ : state) {
    auto plain = ai::render_suggestion_text(answer.text, kDescriptionCap);
    benchmark::DoNotOptimize(plain);
  }
}
BENCHMARK(HostileAnswer)->DenseRange(0, 11)->Unit(benchmark::kMillisecond);

}  // namespace
