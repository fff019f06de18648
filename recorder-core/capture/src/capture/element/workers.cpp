#include "recorder/capture/element/workers.hpp"

#include <array>

#include "recorder/capture/element/lookup.hpp"

namespace recorder::capture::element {
namespace {

using platform::threads::bounded_channel;

UiaWorker<LookupRequest>& lookup_worker() {
  static UiaWorker<LookupRequest> worker(kLookupQueue, [](LookupRequest& request) {
    // A requester that stopped waiting has dropped its end; the answer
    // goes with it.
    request.reply.try_send(element_at_point(request.x, request.y, request.app_given, request.app_pid));
  });
  return worker;
}

UiaWorker<RefreshRequest>& refresh_worker() {
  static UiaWorker<RefreshRequest> worker(kRefreshQueue, [](RefreshRequest& request) {
    if (!platform::desktop::installed()) return;
    auto& desktop = platform::desktop::get();
    answer_refresh(desktop, request, production_lookup_services(desktop));
  });
  return worker;
}

}  // namespace

std::optional<BoundElement> handle_from_stored(Desktop& desktop, const RuntimeElement& element) {
  system::ui_automation_thread_state();
  if (element.element.empty()) return std::nullopt;
  auto root = AutomationRoot::build(desktop);
  if (!root) return std::nullopt;
  // An element that can no longer be read (its app closed) is gone: it
  // must not be described again as an unknown control over what was kept.
  if (!root->automation()->read(element.element, platform::desktop::Property::control_type,
                                platform::desktop::Form::current)) {
    return std::nullopt;
  }
  ElementHandle handle = root->live(element.element);
  return BoundElement{std::move(root), std::move(handle)};
}

std::optional<Box> refresh_frame(Desktop& desktop, const RefreshRequest& request) {
  if (auto bound = handle_from_stored(desktop, request.element)) {
    static constexpr std::array<std::string_view, 2> kNames{"AXPosition", "AXSize"};
    auto v = bound->root->read_ax_attributes_of_node(ElementNode{bound->handle}, kNames);
    if (v[0].point() && v[1].size()) {
      return Box{v[0].point()->x, v[0].point()->y, v[1].size()->width, v[1].size()->height};
    }
  }
  if (request.stored) return request.stored->frame;
  return std::nullopt;
}

ElementLookup refresh_description(Desktop& desktop, const RefreshRequest& request, const LookupServices& services) {
  if (auto bound = handle_from_stored(desktop, request.element)) {
    auto lookup = element_frame_at_point(*bound->root, bound->handle, services);
    if (lookup.facts) return lookup;
  }
  if (request.stored) return request.stored->lookup;
  return {};
}

void answer_refresh(Desktop& desktop, RefreshRequest& request, const LookupServices& services) {
  auto frame = refresh_frame(desktop, request);
  if (request.frame_reply.try_send(std::move(frame)) != platform::threads::Offer::sent) return;
  request.lookup_reply.try_send(refresh_description(desktop, request, services));
}

bool request_element_lookup(LookupRequest request) { return lookup_worker().offer(std::move(request)); }

platform::threads::Offer request_element_refresh(RefreshRequest request) {
  return refresh_worker().offer_telling(std::move(request));
}

std::optional<ElementLookup> look_up_element(double x, double y, bool app_given, std::int32_t app_pid,
                                             std::uint64_t generation, std::chrono::milliseconds wait) {
  auto [reply, answer] = bounded_channel<ElementLookup>(1);
  LookupRequest request{std::move(reply), app_given, app_pid, x, y, generation};
  if (!request_element_lookup(std::move(request))) return element_at_point(x, y, app_given, app_pid);
  return answer.recv_for(wait);
}

}  // namespace recorder::capture::element
