#include "recorder/steps/run_typing.hpp"

#include <string_view>
#include <vector>

#include "recorder/capture/element/value_watch.hpp"

namespace recorder::steps {

namespace {

namespace desk = platform::desktop;
namespace element = capture::element;

constexpr std::string_view kThreadName = "guided-run-typing";

}  // namespace

void watch_run_typing(desk::Desktop& desktop, const std::atomic<bool>& stop, const std::atomic<std::uint32_t>& watched,
                      platform::threads::Sender<bool> reports) {
  auto watch = element::spawn_values_thread(desktop);
  if (!watch) return;
  auto& automation = *watch->automation;
  // The element that got the focus last, or that had it when the watch
  // turned to its process: a field focused before the run began, or before
  // its step, is typed into without a focus change the watch could hear.
  std::optional<desk::Element> focused;
  std::uint32_t last = 0;

  auto foreground_process = [&]() -> std::uint32_t {
    const auto window = desktop.foreground_window();
    if (!window || *window == 0) return 0;
    return desktop.window_process(*window).value_or(0);
  };
  auto focused_now = [&]() -> std::optional<desk::Element> {
    const auto window = desktop.foreground_window();
    if (!window || *window == 0) return std::nullopt;
    auto found = automation.focused_in_window(*window);
    if (!found || !*found) return std::nullopt;
    return std::move(**found);
  };
  auto runtime_id = [&](const desk::Element& e) -> std::optional<std::vector<std::int32_t>> {
    auto read = element::read_runtime_id(automation, e);
    if (!read) return std::nullopt;
    return std::move(read->runtime_id);
  };
  // Text changes are heard of one element at a time.
  auto follow = [&](const std::optional<desk::Element>& e) {
    std::optional<element::RuntimeElement> target;
    if (e) target = element::read_runtime_id(automation, *e);
    element::watch_element_events(*watch, std::move(target));
  };

  while (!stop.load()) {
    const auto pid = watched.load(std::memory_order_acquire);
    if (pid != last) {
      const bool in_front = pid != 0 && foreground_process() == pid;
      if (in_front) {
        if (auto now = focused_now()) focused = std::move(now);
      }
      follow(in_front ? focused : std::nullopt);
    }
    for (auto& event : element::take_values_results(*watch, kRunTypingPass)) {
      if (stop.load()) break;
      auto source = element::element_of_event(automation, event);
      if (!source) continue;
      if (event.kind == element::ValueEventKind::focus_change) {
        focused = source;
        if (pid == 0 || foreground_process() != pid) continue;
        follow(source);
        (void)reports.try_send(true);
        continue;
      }
      if (pid == 0) continue;
      const auto changed = runtime_id(*source);
      if (!changed || changed->empty() || !focused) continue;
      if (runtime_id(*focused) == changed) (void)reports.try_send(false);
    }
    last = pid;
  }
  element::stop_value_watch(*watch);
}

TypingWatch::TypingWatch(std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<std::uint32_t>> watched,
                         capture::hooks::Joinable thread)
    : stop_(std::move(stop)), watched_(std::move(watched)), thread_(std::move(thread)) {}

TypingWatch::~TypingWatch() {
  if (!stop_) return;  // moved from
  stop_->store(true);
  // The thread looks at the flag at least every 100 ms.
  if (thread_.joinable()) thread_.join();
}

std::optional<TypingWatch> start_typing_watch(platform::threads::Sender<bool> reports) {
  if (!desk::installed()) return std::nullopt;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto watched = std::make_shared<std::atomic<std::uint32_t>>(0);
  auto started = capture::hooks::spawn_joinable(kThreadName, [stop, watched, reports = std::move(reports)]() mutable {
    watch_run_typing(desk::get(), *stop, *watched, std::move(reports));
  });
  if (!started) return std::nullopt;
  return TypingWatch(std::move(stop), std::move(watched), std::move(*started));
}

}  // namespace recorder::steps
