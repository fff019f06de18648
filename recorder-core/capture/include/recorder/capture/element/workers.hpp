#pragma once

// The long-lived threads the capture pipeline hands element questions to:
// the lookup of a click, the refresh of a kept element and the
// secure-field check. Each worker starts on its first request, takes
// requests from a bounded queue, drops those of an earlier capture (or any
// once capture stopped) by closing their replies, and answers the rest.
// A request the queue does not take comes back to the requester at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/threads.hpp"
#include "recorder/capture/element/accessibility.hpp"
#include "recorder/capture/element/context.hpp"
#include "recorder/capture/element/facts.hpp"
#include "recorder/capture/element/lookup.hpp"
#include "recorder/records/capture/box.hpp"
#include "recorder/system/automation_thread.hpp"

namespace recorder::capture::element {

inline constexpr std::size_t kLookupQueue = 80, kRefreshQueue = 4, kSecureFieldQueue = 80;

// An element kept across lookups: its runtime id and the element.
struct RuntimeElement {
  std::vector<std::int32_t> runtime_id;
  platform::desktop::Element element;
};

// A worker whose requests carry the capture generation they were made in.
// `answer` runs on the worker thread, with its automation set-up made,
// and sends on the request's own reply.
template <class Request>
class UiaWorker {
 public:
  using Answer = std::function<void(Request&)>;

  UiaWorker(std::size_t capacity, Answer answer)
      : worker_("", [answer = std::move(answer)](platform::threads::Receiver<Request> requests) {
          system::ui_automation_thread_state();
          platform::threads::serve(requests, "element worker", [&](Request& request) {
            auto gate = capture_gate();
            // Stale requests die here, so their requesters stop waiting.
            if (request.generation != gate->capture_generation() || !gate->capture_running()) return;
            answer(request);
          });
        }, capacity) {}

  // False when the request was not taken: the queue is full, the worker
  // stopped, or its thread could not start.
  bool offer(Request request) { return offer_telling(std::move(request)) == platform::threads::Offer::sent; }
  // The same, telling a full queue from a worker that is gone; a thread
  // that cannot start counts as gone.
  platform::threads::Offer offer_telling(Request request) {
    auto offered = worker_.offer(std::move(request));
    return offered ? *offered : platform::threads::Offer::closed;
  }

  void close() { worker_.close(); }

 private:
  platform::threads::OnceWorker<Request> worker_;
};

struct LookupRequest {
  platform::threads::Sender<ElementLookup> reply;
  bool app_given = false;
  std::int32_t app_pid = 0;
  double x = 0;
  double y = 0;
  std::uint64_t generation = 0;
};

// What the pipeline kept of an element's earlier answers.
struct StoredElement {
  std::optional<Box> frame;
  ElementLookup lookup;
};

struct RefreshRequest {
  RuntimeElement element;
  std::shared_ptr<const StoredElement> stored;
  platform::threads::Sender<std::optional<Box>> frame_reply;
  platform::threads::Sender<ElementLookup> lookup_reply;
  std::uint64_t generation = 0;
};

// A kept element made live again on the calling thread, with a context of
// its own.
struct BoundElement {
  std::shared_ptr<AutomationRoot> root;
  ElementHandle handle;
};
std::optional<BoundElement> handle_from_stored(Desktop& desktop, const RuntimeElement& element);

std::optional<Box> refresh_frame(Desktop& desktop, const RefreshRequest& request);
ElementLookup refresh_description(Desktop& desktop, const RefreshRequest& request, const LookupServices& services);

// The answer of the refresh worker: the frame first, the description only
// once the frame was delivered.
void answer_refresh(Desktop& desktop, RefreshRequest& request, const LookupServices& services);

// Offers onto the process's workers; false when the request came back.
bool request_element_lookup(LookupRequest request);
// The refresh tells why a request came back: its queue of 4 was full, or
// the worker is gone.
platform::threads::Offer request_element_refresh(RefreshRequest request);

// The element under a click through the lookup worker, waiting at most
// `wait`; when the worker does not take the request the lookup runs here.
// None when the worker dropped the request or did not answer in time.
std::optional<ElementLookup> look_up_element(double x, double y, bool app_given, std::int32_t app_pid,
                                             std::uint64_t generation,
                                             std::chrono::milliseconds wait = std::chrono::seconds(3));

}  // namespace recorder::capture::element
