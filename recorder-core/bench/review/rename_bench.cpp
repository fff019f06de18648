// What every edit of a long draft pays while the saver and the other
// commands wait for the session lock: the rename with its copy of the whole
// list, and then the writing of the answer.

#include <benchmark/benchmark.h>

#include "recorder/session/record.hpp"
#include "recorder/session/review/commands.hpp"

namespace {

using namespace recorder;

// 500 steps, each with two notes, one text step and three annotations.
session::ReviewDraft long_draft() {
  session::ReviewDraft draft;
  draft.folder = "/recordings/bench";
  for (std::uint64_t i = 0; i < 500; ++i) {
    storage::DraftStep step;
    step.index = i;
    step.seq = i;
    step.wording.title = "Click Save changes in the toolbar";
    step.wording.description = "The document is written to its folder.";
    step.frame = "http://qmframe.localhost/0123456789abcdef0123456789abcd" + std::to_string(i % 100);
    step.pixelWidth = 2880;
    step.pixelHeight = 1620;
    step.redactions = std::vector<records::Mark>{{records::MarkKind::byHand, 100, 200, 300, 20}};
    step.notes = {{records::NoteKind::tip, "Keep a copy first."}, {records::NoteKind::warning, "Not on Fridays."}};
    records::TextStep text;
    text.seq = 1000 + i;
    text.title = "Before you go on";
    text.description = "Check the totals.";
    step.after = {text};
    step.annotations = {records::Callout{"c1", 1, 10, 10, "here"}, records::Callout{"c2", 2, 20, 20, "there"},
                        records::Callout{"c3", 3, 30, 30, "and here"}};
    draft.steps.push_back(std::move(step));
  }
  return draft;
}

void RenameOnALongDraft(benchmark::State& state) {
  session::Engine engine{std::make_shared<session::SessionNeighbours>()};
  {
    auto held = engine.hold_session();
    held.record.draft = long_draft();
    held.record.live.phase = session::SessionPhase::stopped;
  }
  int round = 0;
  for (auto _ : state) {
    auto answer = review::rename_step_in_session(engine, 250, "Save " + std::to_string(++round));
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(RenameOnALongDraft)->Unit(benchmark::kMicrosecond);

void WriteTheAnswerOfALongDraft(benchmark::State& state) {
  const auto steps = long_draft().steps;
  for (auto _ : state) {
    auto text = session::write_draft_step_list_json(steps).dump();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(WriteTheAnswerOfALongDraft)->Unit(benchmark::kMicrosecond);

}  // namespace
