// Both naming passes run on every click: the first wording, then the label
// search over the frame's recognised text.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "recorder/wording/capture/naming/labels.hpp"
#include "recorder/wording/capture/naming/wording.hpp"

namespace {

using namespace recorder::capture;
using namespace recorder::capture::naming;

// 300 recognised lines in a grid and 40 windows of other programs, with
// the clicked button's own caption among the lines.
RecognisedText busy_frame() {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> word(0, 5);
  const char* words[] = {"File", "Edit", "View", "Open recent", "Settings", "Share with team"};
  RecognisedText rt;
  for (int i = 0; i < 300; ++i) {
    double x = 20 + (i % 15) * 120;
    double y = 30 + (i / 15) * 50;
    rt.frame.lines.push_back({words[word(random)], {}, {x, y, 90, 18}});
  }
  rt.frame.lines[157].text = "Export";
  rt.frame.displays = {{{0, 0, 1920, 1080}, 1, 100}};
  rt.frame.shownDisplays = {100};
  for (int i = 0; i < 40; ++i) {
    rt.frame.windows.push_back({{1500.0 + i, 900.0 + i, 300, 150}, i % 4 == 0});
  }
  return rt;
}

void BM_NameClickStep(benchmark::State& state) {
  RecognisedText rt = busy_frame();
  const Box caption = rt.frame.lines[157].box;
  ClickedElement button;
  button.kind = ElementKind::button;
  button.place = "the toolbar";
  LabelRequest request = NearClickRequest{caption.x + 10, caption.y + 9, {caption.x - 5, caption.y - 5, 100, 28}, {}};
  for (auto _ : state) {
    StepWording wording = name_new_step(UiLanguage::en, click_input({}), button, std::string("Notepad"), 0);
    NamedStep named = name_step(wording, &rt, request);
    benchmark::DoNotOptimize(named);
  }
}
BENCHMARK(BM_NameClickStep);

}  // namespace
