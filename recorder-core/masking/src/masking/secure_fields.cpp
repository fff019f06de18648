#include "recorder/masking/secure_fields.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>

#include "platform/clock.hpp"
#include "recorder/capture/element/context.hpp"
#include "recorder/capture/element/facts.hpp"
#include "recorder/capture/element/workers.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "recorder/wording/masking/text/text_entry.hpp"

namespace recorder::masking {
namespace {

using namespace std::chrono_literals;
using capture::element::AutomationRoot;
using capture::element::ElementHandle;
using capture::element::ElementNode;

constexpr std::size_t kMostPointWindows = 8;
constexpr std::size_t kMostWalked = 600;
constexpr auto kWalkTime = 150ms;

void push_unless_same_element(std::vector<ElementHandle>& roots, ElementHandle element) {
  for (const ElementHandle& root : roots) {
    auto same = root.automation->compare(root.element, element.element);
    if (same && *same) return;
  }
  roots.push_back(std::move(element));
}

std::optional<std::uint32_t> foreground_process(platform::desktop::Desktop& desktop) {
  auto fg = desktop.foreground_window();
  if (!fg) return std::nullopt;
  return capture::windows::app_process_of_window(desktop, *fg);
}

struct RootFinding {
  std::vector<Box> blur;
  std::vector<Box> further;
  bool complete = true;
};

void walk(AutomationRoot& root, const ElementHandle& start, RootFinding& finding) {
  const auto deadline = platform::clock().steady_now() + kWalkTime;
  std::deque<ElementHandle> queue{start};
  std::size_t taken = 0;
  static constexpr std::array<std::string_view, 5> kNames{"AXRole", "AXSubrole", "AXPosition", "AXSize",
                                                          "AXChildren"};
  while (!queue.empty()) {
    ElementHandle element = std::move(queue.front());
    queue.pop_front();
    if (taken == kMostWalked || platform::clock().steady_now() >= deadline) {
      finding.complete = false;
      return;
    }
    ++taken;
    auto v = root.read_ax_attributes(element, kNames);
    const std::string* role = v[0].text();
    if (!role) {
      finding.complete = false;
      continue;
    }
    std::optional<std::string_view> subrole;
    if (const std::string* s = v[1].text()) subrole = *s;
    if (is_text_entry_role(*role, subrole)) {
      if (v[2].point() && v[3].size()) {
        Box box{v[2].point()->x, v[2].point()->y, v[3].size()->width, v[3].size()->height};
        finding.further.push_back(box);
        if (*role == "AXSecureTextField" || subrole == "AXSecureTextField") finding.blur.push_back(box);
      }
      continue;
    }
    if (const auto* children = v[4].elements()) queue.insert(queue.end(), children->begin(), children->end());
  }
}

}  // namespace

SecureFinding scan_secure_fields(platform::desktop::Desktop& desktop, const SecureCheckRequest& request) {
  SecureFinding finding;
  auto root = AutomationRoot::build(desktop);
  if (!root) return finding;
  const std::uint32_t own = std::min<std::uint32_t>(desktop.own_process_id(), std::numeric_limits<std::int32_t>::max());
  auto usable = [own](const std::optional<std::uint32_t>& pid) { return pid && *pid != 0 && *pid != own; };

  std::vector<ElementHandle> roots;
  std::optional<std::uint32_t> first, second;
  if (const auto* at = std::get_if<SecureCheckAtPoint>(&request)) {
    first = at->typing_process ? at->typing_process : foreground_process(desktop);
    second = at->clicked_process;
    if (usable(at->clicked_process)) {
      auto windows = capture::element::elements_of_process_windows(*root, *at->clicked_process);
      for (std::size_t i = 0; i < windows.size() && i < kMostPointWindows; ++i) {
        if (capture::element::element_contains_point(*root, ElementNode{windows[i]}, at->x, at->y)) {
          push_unless_same_element(roots, windows[i]);
        }
      }
    }
  } else {
    first = foreground_process(desktop);
    second = std::get<SecureCheckWithoutPoint>(request).process;
  }
  for (const auto& pid : {first, second}) {
    if (!usable(pid)) continue;
    if (auto main = capture::element::app_window_element(*root, *pid)) push_unless_same_element(roots, *main);
  }

  finding.complete = !roots.empty();
  for (const ElementHandle& start : roots) {
    RootFinding found;
    walk(*root, start, found);
    // The walk never enters text entries, so this search is the only
    // finder of a password field nested in one; a failed search leaves the
    // finding incomplete.
    if (auto passwords = capture::element::password_field_rects(*root, start)) {
      for (const Box& box : *passwords) {
        if (std::find(found.blur.begin(), found.blur.end(), box) == found.blur.end()) found.blur.push_back(box);
      }
    } else {
      found.complete = false;
    }
    finding.boxes_to_blur.insert(finding.boxes_to_blur.end(), found.blur.begin(), found.blur.end());
    finding.further_boxes.insert(finding.further_boxes.end(), found.further.begin(), found.further.end());
    finding.complete = finding.complete && found.complete;
  }
  return finding;
}

SecureFinding scan_secure_fields(const SecureCheckRequest& request) {
  if (!platform::desktop::installed()) return {};
  return scan_secure_fields(platform::desktop::get(), request);
}

bool request_secure_field_check(SecureFieldRequest request) {
  static capture::element::UiaWorker<SecureFieldRequest> worker(
      capture::element::kSecureFieldQueue,
      [](SecureFieldRequest& r) { r.reply.try_send(scan_secure_fields(r.check)); });
  return worker.offer(std::move(request));
}

}  // namespace recorder::masking
