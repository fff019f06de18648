#include "recorder/capture/step_check/step_check.hpp"

#include <algorithm>

#include "contracts/capture_api.hpp"
#include "contracts/measures.hpp"
#include "contracts/step_metadata.hpp"
#include "platform/clock.hpp"
#include "recorder/capture/input_marks.hpp"

namespace recorder::capture::step_check {
namespace {

using element::ElementHandle;

constexpr std::string_view kNeverMissing[] = {"AXMenuBarItem", "AXMenuItem", "AXDockItem"};
constexpr std::chrono::milliseconds kWaitSlice{10};

std::int64_t ms_since_last_input() {
  const std::int64_t now = std::max<std::int64_t>(platform::clock().now_ms(), 0);
  const std::int64_t last = input_marks().last_input_ms.load(std::memory_order_acquire);
  return now > last ? now - last : 0;
}

std::uint64_t input_counter() { return input_marks().input_counter.load(std::memory_order_acquire); }

std::optional<std::string> present(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = contracts::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

enum class Waited { message, closed, timed_out };

// Waits on the process's clock, so that a test's clock decides when the
// quiet time is over; the channel is looked at in short real slices.
Waited wait_for_request(threads::Receiver<StepCheckRequest>& requests, std::int64_t wait_ms,
                        std::optional<StepCheckRequest>& got) {
  const auto until = platform::clock().steady_now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    const auto left = until - platform::clock().steady_now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      if (auto waiting = requests.try_recv()) {
        got = std::move(waiting);
        return Waited::message;
      }
      return Waited::timed_out;
    }
    bool timed_out = false;
    auto slice = std::min<std::chrono::milliseconds>(
        kWaitSlice, std::chrono::ceil<std::chrono::milliseconds>(left));
    auto message = requests.recv_for(slice, &timed_out);
    if (timed_out) continue;
    if (!message) return Waited::closed;
    got = std::move(message);
    return Waited::message;
  }
}

bool same_element(const ElementHandle& a, const ElementHandle& b) {
  if (!a.automation) return false;
  auto same = a.automation->compare(a.element, b.element);
  // A comparison that fails counts as another element.
  return same.ok() && *same;
}

}  // namespace

std::optional<StepCheck> step_check_result(std::size_t index, const std::vector<StepCheckCandidate>& candidates,
                                           std::string_view app, const std::vector<std::uint8_t>& found,
                                           bool complete, const std::vector<bool>& has_matcher) {
  const StepCheckCandidate& candidate = candidates[index];
  if (found[index]) return StepCheck{candidate.stepId, StepCheckOutcome::seen};
  auto role = present(candidate.targetRole);
  if (!role || !complete || !has_matcher[index]) return std::nullopt;
  if (std::find(std::begin(kNeverMissing), std::end(kNeverMissing), *role) != std::end(kNeverMissing))
    return std::nullopt;
  for (std::size_t j = 0; j < candidates.size(); ++j) {
    if (j == index || !found[j]) continue;
    if (candidates[j].app == app && candidates[j].guideId == candidate.guideId)
      return StepCheck{candidate.stepId, StepCheckOutcome::missing};
  }
  return std::nullopt;
}

std::vector<StepCheck> collect_step_checks(const std::vector<StepCheckCandidate>& candidates, std::string_view app,
                                           const std::vector<std::uint8_t>& found, bool complete,
                                           const std::vector<bool>& has_matcher, std::size_t most) {
  std::vector<StepCheck> checks;
  for (std::size_t i = 0; i < candidates.size() && checks.size() < most; ++i) {
    if (candidates[i].app != app) continue;
    if (auto check = step_check_result(i, candidates, app, found, complete, has_matcher))
      checks.push_back(std::move(*check));
  }
  return checks;
}

std::optional<ElementHandle> window_at_point(element::ElementReader& reader, std::vector<ElementHandle> windows,
                                             double x, double y) {
  static constexpr std::string_view kFrame[] = {"AXPosition", "AXSize"};
  for (auto& window : windows) {
    auto values = reader.read_ax_attributes(window, kFrame);
    const auto* at = values.size() == 2 ? values[0].point() : nullptr;
    const auto* size = values.size() == 2 ? values[1].size() : nullptr;
    if (!at || !size) continue;
    if (x >= at->x && y >= at->y && x < at->x + size->width && y < at->y + size->height) return std::move(window);
  }
  return std::nullopt;
}

bool SeenControls::admit(const std::string& key, const std::string& app, const ElementHandle& root) {
  if (key != key_) {
    key_ = key;
    entries_.clear();
  }
  if (entries_.size() >= kSeenPerRecording) return false;
  for (const auto& [seen_app, element] : entries_)
    if (seen_app == app && same_element(root, element)) return false;
  entries_.emplace_back(app, root);
  return true;
}

StepChecker::StepChecker(platform::desktop::Desktop& desktop, CheckSources sources)
    : desktop_(desktop), sources_(std::move(sources)) {}

void StepChecker::check(const StepCheckRequest& request) {
  if (input_marks().waiting.load(std::memory_order_acquire)) return;
  auto recording = sources_.active_recording ? sources_.active_recording() : std::nullopt;
  if (!recording) return;
  // The program's own windows are never examined.
  if (request.pid == desktop_.own_process_id()) return;
  if (!root_) root_ = element::AutomationRoot::build(desktop_);
  if (!root_) return;
  std::vector<ElementHandle> windows;
  for (auto window : element::windows_of_process(desktop_, request.pid))
    if (auto e = root_->element_of_window(window, false)) windows.push_back(std::move(*e));
  auto root = window_at_point(*root_, std::move(windows), request.x, request.y);
  if (!root) return;
  if (!seen_.admit(recording->key, request.app, *root)) return;

  auto host = sources_.host ? sources_.host() : nullptr;
  if (!host) return;
  const auto candidates = host->step_check_candidates(recording->context, request.app);
  if (candidates.empty()) return;
  if (input_counter() != request.clickCounter) return;

  // The search takes the candidates that can be matched at all; their
  // flags are then put back at the candidates' own places.
  std::vector<element::TargetMatcher> matchers;
  std::vector<std::size_t> owner;
  std::vector<bool> has_matcher(candidates.size(), false);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& c = candidates[i];
    auto matcher = element::target_matcher_from_step(
        c.targetRole ? std::optional<std::string_view>(*c.targetRole) : std::nullopt,
        c.targetIdentifier ? std::optional<std::string_view>(*c.targetIdentifier) : std::nullopt,
        c.targetLabel ? std::optional<std::string_view>(*c.targetLabel) : std::nullopt);
    if (!matcher) continue;
    has_matcher[i] = true;
    matchers.push_back(std::move(*matcher));
    owner.push_back(i);
  }
  element::SearchBudget budget{platform::clock().steady_now() + kSearchTime, request.clickCounter,
                               &input_marks().input_counter};
  std::vector<std::uint8_t> matched(matchers.size(), 0);
  element::SearchOutcome outcome;
  if (!matchers.empty()) element::check_step_target(outcome, *root_, *root, matchers, budget, matched);
  std::vector<std::uint8_t> found(candidates.size(), 0);
  for (std::size_t m = 0; m < matched.size(); ++m) found[owner[m]] = matched[m];

  const auto most = contracts::upload_endpoint_number("recordStepChecks/request/fields/checks/maxItems");
  auto checks = collect_step_checks(candidates, request.app, found, outcome.complete, has_matcher, most);
  if (!checks.empty()) host->record_step_checks(recording->context, recording->key, checks);
}

void run_step_checks(threads::Receiver<StepCheckRequest> requests, StepChecker& checker) {
  std::optional<StepCheckRequest> pending;
  for (;;) {
    if (!pending) {
      pending = requests.recv();
      if (!pending) return;
      continue;
    }
    const std::int64_t quiet = ms_since_last_input();
    std::optional<StepCheckRequest> newer;
    // A newer request takes the place of the one waiting.
    switch (wait_for_request(requests, quiet >= kQuietMs ? 0 : kQuietMs - quiet, newer)) {
      case Waited::message:
        pending = std::move(newer);
        continue;
      case Waited::closed:
        return;
      case Waited::timed_out:
        break;
    }
    // A click since the request brings a request of its own.
    if (input_counter() != pending->clickCounter) {
      pending.reset();
      continue;
    }
    if (ms_since_last_input() < kQuietMs) continue;
    StepCheckRequest request = std::move(*pending);
    pending.reset();
    checker.check(request);
  }
}

StepCheckQueue::StepCheckQueue(std::function<std::shared_ptr<StepCheckHost>()> host, Body body)
    : host_(std::move(host)), body_(std::move(body)) {}

const threads::Sender<StepCheckRequest>* StepCheckQueue::sender() {
  std::lock_guard lock(mutex_);
  if (!tried_) {
    tried_ = true;
    auto [tx, rx] = threads::bounded_channel<StepCheckRequest>(kQueueRoom);
    auto started = threads::spawn_detached(
        "step-check", [body = body_, rx = std::make_shared<threads::Receiver<StepCheckRequest>>(std::move(rx))] {
          body(std::move(*rx));
        });
    if (started) sender_ = std::move(tx);
  }
  return sender_ ? &*sender_ : nullptr;
}

bool StepCheckQueue::started() const {
  std::lock_guard lock(mutex_);
  return sender_.has_value();
}

void StepCheckQueue::queue(std::optional<std::uint32_t> pid, std::optional<std::string_view> app, double x, double y,
                           std::int64_t click_ms) {
  if (!host_ || !host_()) return;
  if (!app) return;
  if (input_marks().last_input_ms.load(std::memory_order_acquire) > click_ms) return;
  if (!pid) return;
  const auto trimmed = contracts::trim_white_space(*app);
  if (trimmed.empty()) return;
  StepCheckRequest request{std::string(contracts::cut_to_utf16(trimmed, contracts::app_contract().nameMax)), x, y,
                           input_counter(), *pid};
  if (const auto* tx = sender()) (void)tx->try_send(std::move(request));
}

}  // namespace recorder::capture::step_check
