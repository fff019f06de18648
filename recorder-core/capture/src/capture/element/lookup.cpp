#include "recorder/capture/element/lookup.hpp"

#include "platform/clock.hpp"
#include "recorder/capture/element/accessibility.hpp"
#include "recorder/capture/element/labels.hpp"
#include "recorder/capture/windows/identity.hpp"

namespace recorder::capture::element {
namespace {

using namespace std::chrono_literals;

constexpr auto kLookupTime = 1s;
constexpr auto kDescribeTime = 150ms;

// Joins the automation apartment and sets per-monitor awareness for one
// lookup, and puts both back on every way out.
class LookupThreadSetUp {
 public:
  explicit LookupThreadSetUp(Desktop& desktop) : desktop_(desktop) {
    joined_ = desktop_.join_automation_apartment().ok();
    previous_ = desktop_.set_thread_dpi_awareness(platform::desktop::DpiAwareness::per_monitor_v2);
  }
  LookupThreadSetUp(const LookupThreadSetUp&) = delete;
  LookupThreadSetUp& operator=(const LookupThreadSetUp&) = delete;
  ~LookupThreadSetUp() {
    if (previous_) desktop_.set_thread_dpi_awareness(*previous_);
    if (joined_) desktop_.leave_automation_apartment();
  }

 private:
  Desktop& desktop_;
  bool joined_ = false;
  std::optional<platform::desktop::DpiAwareness> previous_;
};

std::optional<std::string> app_name_of(const LookupServices& services, std::optional<std::int32_t> pid) {
  if (!pid || !services.app_name) return std::nullopt;
  return services.app_name(*pid);
}

void relabel_taskbar(ElementLookup& answer, const WindowFacts& window) {
  if (window.taskbar && window.root_app && answer.app_pid && *answer.app_pid == *window.root_app) {
    answer = label_as_taskbar(std::move(answer));
  }
}

bool is_text_entry(const ElementFacts& facts) {
  return masking::is_text_entry_role(facts.role, facts.subrole ? std::optional<std::string_view>(*facts.subrole)
                                                               : std::nullopt);
}

}  // namespace

LookupServices production_lookup_services(Desktop& desktop) {
  LookupServices services;
  services.enable_app_accessibility = [](std::int32_t pid, int mode) { return enable_app_accessibility(pid, mode); };
  services.app_name = [&desktop](std::int32_t pid) -> std::optional<std::string> {
    if (pid <= 0) return std::nullopt;
    return windows::describe_process_app(desktop, static_cast<std::uint32_t>(pid));
  };
  return services;
}

ElementLookup describe_element_with_app(AutomationRoot& root, const ElementHandle& hit, double x, double y,
                                        std::optional<std::int32_t> element_pid,
                                        std::optional<std::int32_t> app_process, Instant outer,
                                        const LookupServices& services) {
  const Instant inner = lookup_now() + kDescribeTime;
  ElementLookup answer;
  std::optional<ElementFacts> facts;
  ElementChoice choice;
  if (auto described = describe_hit_element(root, hit, x, y, inner, outer, false)) {
    facts = std::move(described->facts);
    choice = described->choice;
  }
  add_label_context(root, hit, facts, choice, outer);
  answer.facts = std::move(facts);
  answer.app_pid = element_pid;
  answer.app_name = app_name_of(services, app_process);
  return answer;
}

ElementLookup describe_element_at_point(AutomationRoot& root, const ElementHandle& hit, double x, double y,
                                        const WindowFacts& window, std::optional<std::int32_t> element_pid,
                                        std::optional<std::int32_t> app_process, Instant outer,
                                        const LookupServices& services) {
  ElementLookup first = describe_element_with_app(root, hit, x, y, element_pid, app_process, outer, services);
  relabel_taskbar(first, window);
  if (!first.app_pid) return first;
  const int mode = first.facts && is_text_entry(*first.facts) ? 1 : 2;
  std::optional<std::chrono::nanoseconds> wait;
  if (services.enable_app_accessibility) wait = services.enable_app_accessibility(*first.app_pid, mode);
  if ((first.facts && first.facts->label) || !wait) return first;
  const auto left = outer - lookup_now();
  if (left < *wait + kDescribeTime) return first;
  platform::sleep_for(std::chrono::ceil<std::chrono::milliseconds>(*wait));
  ElementLookup second = describe_element_with_app(root, hit, x, y, element_pid, app_process, outer, services);
  relabel_taskbar(second, window);
  return second.facts ? second : first;
}

namespace {

ElementLookup element_at_point_now(AutomationRoot& root, const LookupServices& services, const WindowUnderPoint& windows,
                                   double x, double y, bool app_given, std::int32_t app_pid, Instant outer) {
  // The element's facts are read with the hit, before anything else asks
  // the app: the press may already be changing what lies under it.
  auto hit = root.element_from_point(x, y, true);
  const bool use_window = windows.root_app && (!app_given || *windows.root_app == app_pid);

  auto fallback = [&] {
    ElementLookup answer;
    if (use_window) {
      answer.app_name = app_name_of(services, windows.root_app);
    } else if (app_given) {
      answer.app_name = app_name_of(services, app_pid);
    }
    if (app_given) answer.app_pid = app_pid;
    if (windows.taskbar && app_given && windows.root_app == app_pid) answer = label_as_taskbar(std::move(answer));
    return answer;
  };

  if (!hit) return fallback();
  auto pid = root.process_of(*hit);
  // The program never describes its own windows.
  if (pid && *pid == root.own_process()) return {};
  if (app_given && pid && *pid != app_pid && !window_chain_has_process(windows, true, *pid, app_pid)) {
    return fallback();
  }
  std::optional<std::int32_t> app_process = use_window ? windows.root_app : pid;
  return describe_element_at_point(root, *hit, x, y, WindowFacts{windows.taskbar, windows.root_app}, pid,
                                   app_process, outer, services);
}

}  // namespace

ElementLookup element_at_point(Desktop& desktop, const LookupServices& services, double x, double y, bool app_given,
                               std::int32_t app_pid) {
  const Instant outer = lookup_now() + kLookupTime;
  LookupThreadSetUp set_up(desktop);
  auto root = AutomationRoot::build(desktop);
  if (!root) return {};
  const WindowUnderPoint windows = root->window_under_point(x, y);
  auto answer = element_at_point_now(*root, services, windows, x, y, app_given, app_pid, outer);
  if (windows.top) answer.window = *windows.top;
  return answer;
}

ElementLookup element_at_point(double x, double y, bool app_given, std::int32_t app_pid) {
  if (!platform::desktop::installed()) return {};
  auto& desktop = platform::desktop::get();
  return element_at_point(desktop, production_lookup_services(desktop), x, y, app_given, app_pid);
}

ElementLookup element_frame_at_point(AutomationRoot& root, const ElementHandle& handle,
                                     const LookupServices& services) {
  const Instant outer = lookup_now() + kLookupTime;
  auto pid = root.process_of(handle);
  ElementLookup answer;
  answer.facts = element_attributes(root, handle, true, stop_at(outer));
  WindowUnderPoint windows;
  if (auto bounds = root.element_bounds(handle)) {
    windows = root.window_under_point(bounds->x + bounds->width / 2, bounds->y + bounds->height / 2);
  }
  std::optional<std::int32_t> app_process;
  if (pid && windows.root_app &&
      (*windows.root_app == *pid || window_chain_has_process(windows, true, *pid, *windows.root_app))) {
    app_process = windows.root_app;
  } else {
    app_process = pid;
  }
  answer.app_name = app_name_of(services, app_process);
  answer.app_pid = app_process;
  if (windows.taskbar && app_process && app_process == windows.root_app) answer = label_as_taskbar(std::move(answer));
  return answer;
}

}  // namespace recorder::capture::element
