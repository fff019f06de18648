// The description of the control under a click on a simulated window of
// about 500 elements, without delay and with 0.2 ms per automation call:
// the time and the calls one lookup takes beside the grab and the
// recognition of the same one-second step. Then the search that finds a
// recorded control on the same window again, against the 0.3 s a guided
// run gives it.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/desktop/sim.hpp"
#include "recorder/capture/element/accessibility.hpp"
#include "recorder/capture/element/locate.hpp"
#include "recorder/capture/element/lookup.hpp"
#include "recorder/system/neighbour_services.hpp"

namespace {

namespace desk = platform::desktop;
using namespace recorder::capture::element;

// 20 panes of 24 buttons, the clicked button in the last pane; every
// element is named and placed, so reads cost what they would.
std::string scenario() {
  std::string panes;
  int counter = 0;
  for (int p = 0; p < 20; ++p) {
    if (p) panes += ",";
    std::string buttons;
    for (int b = 0; b < 24; ++b) {
      if (b) buttons += ",";
      int x = 10 + b * 30, y = 10 + p * 28;
      const std::string n = std::to_string(counter++);
      buttons += R"({"ref": "b)" + n + R"(", "type": 50000, "automationId": "id)" + n + R"(", "name": "Button )" +
                 std::to_string(b) + R"(", "bounds": [)" + std::to_string(x) + ", " + std::to_string(y) + ", 28, 24]}";
    }
    panes += R"({"ref": "p)" + std::to_string(p) + R"(", "type": 50033, "bounds": [0, )" + std::to_string(8 + p * 28) +
             R"(, 800, 28], "children": [)" + buttons + "]}";
  }
  return R"({"ownProcess": 100, "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true}],
    "processes": [{"pid": 4242, "image": "/opt/bench/bench"}], "foreground": 7,
    "windows": [{"id": 7, "process": 4242, "visible": true, "bounds": [0, 0, 800, 600], "title": "Bench",
                 "elements": [)" +
         panes + "]}]}";
}

// The desktop's automation with every call counted and, when asked,
// slowed by a spin of `delay`, as a busy app answers.
class SlowAutomation final : public desk::Automation {
 public:
  SlowAutomation(std::shared_ptr<desk::Automation> inner, std::chrono::nanoseconds delay)
      : inner_(std::move(inner)), delay_(delay) {}
  std::int64_t calls = 0;

  platform::Result<desk::Element> root() override { return inner_->root(); }
  platform::Result<std::optional<desk::Element>> element_from_point(desk::Point p) override {
    cost();
    return inner_->element_from_point(p);
  }
  platform::Result<std::optional<desk::Element>> element_from_window(desk::WindowId w, bool c) override {
    cost();
    return inner_->element_from_window(w, c);
  }
  platform::Result<std::optional<desk::Element>> parent(const desk::Element& e) override {
    cost();
    return inner_->parent(e);
  }
  platform::Result<std::optional<desk::Element>> first_child(const desk::Element& e) override {
    cost();
    return inner_->first_child(e);
  }
  platform::Result<std::optional<desk::Element>> next_sibling(const desk::Element& e) override {
    cost();
    return inner_->next_sibling(e);
  }
  platform::Result<std::vector<desk::Element>> children_cached(const desk::Element& e) override {
    cost();
    return inner_->children_cached(e);
  }
  platform::Result<std::vector<desk::Element>> password_descendants(const desk::Element& e, std::size_t n) override {
    cost();
    return inner_->password_descendants(e, n);
  }
  platform::Result<bool> compare(const desk::Element& a, const desk::Element& b) override {
    return inner_->compare(a, b);
  }
  platform::Result<desk::Value> read(const desk::Element& e, desk::Property p, desk::Form f) override {
    cost();
    return inner_->read(e, p, f);
  }
  platform::Result<desk::HandlerId> add_focus_changed_handler(std::function<void(desk::Element)> h) override {
    return inner_->add_focus_changed_handler(std::move(h));
  }
  platform::Result<desk::HandlerId> add_text_changed_handler(const desk::Element& e,
                                                            std::function<void(desk::Element)> h) override {
    return inner_->add_text_changed_handler(e, std::move(h));
  }
  platform::Status remove_handler(desk::HandlerId id) override { return inner_->remove_handler(id); }
  void remove_all_handlers() override { inner_->remove_all_handlers(); }

 private:
  void cost() {
    ++calls;
    if (delay_.count() == 0) return;
    auto until = std::chrono::steady_clock::now() + delay_;
    while (std::chrono::steady_clock::now() < until) {
    }
  }
  std::shared_ptr<desk::Automation> inner_;
  std::chrono::nanoseconds delay_;
};

// The window above, read through the counting automation.
struct BenchDesktop {
  std::unique_ptr<desk::SimDesktop> desktop;
  std::shared_ptr<SlowAutomation> slow;
  std::unique_ptr<AutomationRoot> root;

  static std::optional<BenchDesktop> make(std::chrono::nanoseconds per_read) {
    auto sim = desk::SimDesktop::from_scenario_text(scenario());
    if (!sim.ok()) return std::nullopt;
    BenchDesktop bench{std::move(*sim), nullptr, nullptr};
    auto opened = bench.desktop->open_automation({});
    bench.slow = std::make_shared<SlowAutomation>(*opened, per_read);
    bench.root = std::make_unique<AutomationRoot>(*bench.desktop, bench.slow, *bench.slow->root(),
                                                  monitor_entries(bench.desktop->displays()));
    return bench;
  }
};

void lookups(benchmark::State& state, std::chrono::nanoseconds per_read) {
  auto bench = BenchDesktop::make(per_read);
  if (!bench) {
    state.SkipWithError("the scenario was refused");
    return;
  }
  auto& slow = bench->slow;
  auto& root = *bench->root;
  LookupServices services;
  services.app_name = [](std::int32_t) { return std::optional<std::string>("Bench"); };
  const double x = 700, y = 10 + 19 * 28 + 5;
  for (auto _ : state) {
    auto hit = root.element_from_point(x, y);
    auto windows = root.window_under_point(x, y);
    auto found = describe_element_at_point(root, *hit, x, y, WindowFacts{windows.taskbar, windows.root_app}, 4242,
                                           4242, lookup_now() + std::chrono::seconds(1), services);
    benchmark::DoNotOptimize(found);
  }
  state.counters["calls_per_lookup"] = benchmark::Counter(double(slow->calls), benchmark::Counter::kAvgIterations);
}

void BM_ElementAtPoint(benchmark::State& state) { lookups(state, std::chrono::nanoseconds(0)); }
BENCHMARK(BM_ElementAtPoint)->Unit(benchmark::kMillisecond);

void BM_ElementAtPointWithSlowReads(benchmark::State& state) { lookups(state, std::chrono::microseconds(200)); }
BENCHMARK(BM_ElementAtPointWithSlowReads)->Unit(benchmark::kMillisecond);

// The app is on screen and readable at once.
class ReadyInspection final : public recorder::system::InspectionServices {
 public:
  std::optional<std::chrono::nanoseconds> enable_app_accessibility(recorder::system::ProcessId, int) override {
    return std::nullopt;
  }
  std::vector<recorder::system::ProcessId> list_app_windows() const override { return {4242}; }
};

void searches(benchmark::State& state, std::chrono::nanoseconds per_read) {
  auto bench = BenchDesktop::make(per_read);
  if (!bench) {
    state.SkipWithError("the scenario was refused");
    return;
  }
  auto& desktop = *bench->desktop;
  auto& slow = bench->slow;
  auto& root = *bench->root;
  ReadyInspection inspection;
  // The last button of the last pane, by its identifier: the walk meets
  // every element before it.
  LocateStep step;
  step.app_key = "/opt/bench/bench";
  step.primary = ById{"AXButton", "id479"};
  for (auto _ : state) {
    auto found = locate_recorded_control(LocateServices{desktop, root, recorder::system::capture_services(), inspection},
                                         step, {}, lookup_now() + std::chrono::seconds(5));
    if (!is_located(found.code)) state.SkipWithError("the control was not found");
    benchmark::DoNotOptimize(found);
  }
  state.counters["calls_per_search"] = benchmark::Counter(double(slow->calls), benchmark::Counter::kAvgIterations);
}

void BM_LocateRecordedControl(benchmark::State& state) { searches(state, std::chrono::nanoseconds(0)); }
BENCHMARK(BM_LocateRecordedControl)->Unit(benchmark::kMillisecond);

void BM_LocateRecordedControlWithSlowReads(benchmark::State& state) { searches(state, std::chrono::microseconds(200)); }
BENCHMARK(BM_LocateRecordedControlWithSlowReads)->Unit(benchmark::kMillisecond);

}  // namespace
