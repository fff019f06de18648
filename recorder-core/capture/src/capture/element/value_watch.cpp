#include "recorder/capture/element/value_watch.hpp"

#include <utility>

#include "recorder/capture/element/context.hpp"
#include "recorder/system/automation_thread.hpp"

namespace recorder::capture::element {

namespace desk = platform::desktop;

namespace {

// How long dropping the watch waits for the value thread to let go of its
// subscription; the thread answers at once unless the desktop hangs.
constexpr std::chrono::seconds kValueThreadEndWait{5};

// Set off when the last copy of the value thread's push function goes,
// which is when the thread has ended and dropped its subscription.
struct EndSignal {
  std::promise<void> ended;
  ~EndSignal() { ended.set_value(); }
};

}  // namespace

bool ValueQueue::push(ValueEvent event) {
  bool kept = false;
  {
    std::lock_guard lock(mutex_);
    if (events_.size() < kMostWaitingValueEvents) {
      events_.push_back(std::move(event));
      kept = true;
    }
  }
  wake_.notify_one();
  // A dropped event's element goes with `event` here, outside the lock.
  return kept;
}

std::vector<ValueEvent> ValueQueue::take(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  wake_.wait_until(lock, until, [this] { return !events_.empty(); });
  std::vector<ValueEvent> taken(std::make_move_iterator(events_.begin()), std::make_move_iterator(events_.end()));
  events_.clear();
  return taken;
}

void queue_value_event(ValueQueue& queue, ValueEventKind kind, std::variant<desk::Element, desk::WindowId> source) {
  queue.push(ValueEvent{kind, std::move(source)});
}

namespace {

// The automation calls these on its own threads: they only queue, and a
// missing sender queues nothing.
std::function<void(desk::Element)> queue_automation_event(const std::shared_ptr<ValueQueue>& queue,
                                                          ValueEventKind kind) {
  return [queue, kind](desk::Element sender) {
    if (sender.empty()) return;
    queue_value_event(*queue, kind, std::move(sender));
  };
}

}  // namespace

ValueWatch::ValueWatch(std::shared_ptr<desk::Automation> automation_in, std::shared_ptr<ValueQueue> queue_in,
                       desk::HandlerId focus)
    : automation(std::move(automation_in)), queue(std::move(queue_in)), focus_handler(focus) {}

ValueWatch::~ValueWatch() { stop_value_watch(*this); }

std::optional<ValueWatch> spawn_values_thread(desk::Desktop& desktop) {
  system::ui_automation_thread_state();
  auto root = AutomationRoot::build(desktop);
  if (!root) return std::nullopt;
  auto queue = std::make_shared<ValueQueue>();
  auto automation = root->automation();
  auto focus = automation->add_focus_changed_handler(queue_automation_event(queue, ValueEventKind::focus_change));
  if (!focus) return std::nullopt;
  ValueWatch watch(automation, queue, *focus);

  auto signal = std::make_shared<EndSignal>();
  std::shared_future<void> ended = signal->ended.get_future().share();
  system::PushValueNotice push = [queue, signal = std::move(signal)](const system::ValueNotice& notice) {
    queue_value_event(*queue, ValueEventKind::value_change, notice.window);
  };
  auto thread = system::win_event_hook_thread(std::move(push));
  if (!thread) {
    // The thread could not start: the watch goes on without it.
  } else if (!thread->ready().installed) {
    // It ended after its report; wait until it has.
    ended.wait_for(kValueThreadEndWait);
  } else {
    watch.pump = ValueWatch::Pump{std::move(*thread), ended};
  }
  return watch;
}

std::optional<ValueWatch> spawn_values_thread() {
  if (!desk::installed()) return std::nullopt;
  return spawn_values_thread(desk::get());
}

std::vector<ValueEvent> take_values_results(ValueWatch& watch, std::chrono::milliseconds timeout) {
  if (!watch.queue) return {};
  return watch.queue->take(timeout);
}

namespace {

bool same_runtime_id(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) {
  return !a.empty() && a == b;
}

}  // namespace

void watch_element_events(ValueWatch& watch, std::optional<RuntimeElement> element) {
  if (!watch.automation) return;
  if (watch.watched) {
    if (element && same_runtime_id(element->runtime_id, watch.watched->runtime_id)) return;
    if (watch.text_handler) (void)watch.automation->remove_handler(*watch.text_handler);
    watch.text_handler.reset();
    watch.watched.reset();
  }
  if (!element) return;
  auto added = watch.automation->add_text_changed_handler(
      element->element, queue_automation_event(watch.queue, ValueEventKind::value_change));
  if (!added) return;
  watch.text_handler = *added;
  watch.watched = std::move(*element);
}

std::optional<RuntimeElement> read_runtime_id(desk::Automation& automation, desk::Element element) {
  if (element.empty()) return std::nullopt;
  auto read = automation.read(element, desk::Property::runtime_id, desk::Form::current);
  if (!read) return std::nullopt;
  const auto* id = std::get_if<std::vector<std::int32_t>>(&*read);
  if (!id || id->empty()) return std::nullopt;
  return RuntimeElement{*id, std::move(element)};
}

std::optional<desk::Element> element_of_event(desk::Automation& automation, const ValueEvent& event) {
  if (const auto* e = std::get_if<desk::Element>(&event.source)) return *e;
  auto of_window = automation.element_from_window(std::get<desk::WindowId>(event.source), false);
  if (!of_window || !*of_window) return std::nullopt;
  return **of_window;
}

void stop_value_watch(ValueWatch& watch) {
  if (watch.automation) {
    watch.automation->remove_all_handlers();
    watch.automation.reset();
  }
  watch.queue.reset();
  watch.text_handler.reset();
  watch.watched.reset();
  if (watch.pump) {
    std::shared_future<void> ended = watch.pump->ended;
    watch.pump->thread.stop();
    watch.pump.reset();
    if (ended.valid()) ended.wait_for(kValueThreadEndWait);
  }
}

}  // namespace recorder::capture::element
