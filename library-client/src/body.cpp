#include "libclient/body.hpp"

#include <algorithm>

namespace libclient {

namespace {
class BodyErrors final : public std::error_category {
 public:
  const char* name() const noexcept override { return "request body"; }
  std::string message(int) const override { return "unexpected end of file"; }
};
}  // namespace

std::error_code unexpected_end_of_file() {
  static const BodyErrors category;
  return {1, category};
}

void ContinueGate::asked(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!first_ask_) first_ask_ = now;
}

bool ContinueGate::passable(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  return opened_ || (first_ask_ && now - *first_ask_ >= kContinueWait);
}

std::optional<ContinueGate::Clock::time_point> ContinueGate::gives_way_at() const {
  std::lock_guard lock(mutex_);
  if (opened_ || !first_ask_) return std::nullopt;
  return *first_ask_ + kContinueWait;
}

bool ContinueGate::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

void ContinueGate::set_waker(std::function<void()> waker) {
  std::lock_guard lock(mutex_);
  waker_ = std::move(waker);
}

void open_continue_gate(ContinueGate& gate) {
  std::function<void()> waker;
  {
    std::lock_guard lock(gate.mutex_);
    gate.opened_ = true;
    waker = std::move(gate.waker_);
  }
  if (waker) waker();
}

RequestBody make_empty_body() { return RequestBody{}; }

RequestBody make_bytes_body(std::string bytes) {
  if (bytes.empty()) return make_empty_body();
  return make_shared_bytes_body(std::make_shared<const std::string>(std::move(bytes)));
}

RequestBody make_shared_bytes_body(std::shared_ptr<const std::string> bytes) {
  RequestBody body;
  if (bytes && !bytes->empty()) body.bytes = std::move(bytes);
  return body;
}

RequestBody make_stream_body(BodyReader reader, std::uint64_t length) {
  RequestBody body;
  body.reader = std::move(reader);
  body.remaining = length;
  return body;
}

void attach_continue_gate(RequestBody& body) { body.gate = std::make_shared<ContinueGate>(); }

bool body_is_end(const RequestBody& body) {
  if (body.reader) return body.remaining == 0;
  return !body.bytes || body.bytes->empty();
}

std::uint64_t body_size_hint(const RequestBody& body) {
  if (body.reader) return body.remaining;
  return body.bytes ? body.bytes->size() : 0;
}

BodyFrame poll_body_frame(RequestBody& body, std::chrono::steady_clock::time_point now) {
  if (body.gate) {
    body.gate->asked(now);
    if (!body.gate->passable(now)) return {BodyFrame::State::pending, {}, {}};
    // The body never waits again.
    body.gate.reset();
  }
  if (body.reader) {
    if (body.remaining == 0) {
      body.ended->store(true);
      return {};
    }
    std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(body.remaining, kLargestBodyFrame));
    body.buffer.resize(room);
    std::error_code error;
    std::size_t n = body.reader({reinterpret_cast<std::uint8_t*>(body.buffer.data()), room}, error);
    if (error) return {BodyFrame::State::failed, {}, error};
    if (n == 0) return {BodyFrame::State::failed, {}, unexpected_end_of_file()};
    n = std::min(n, room);
    body.remaining -= n;
    if (body.remaining == 0) body.ended->store(true);
    return {BodyFrame::State::data, std::string_view(body.buffer.data(), n), {}};
  }
  if (!body.bytes) return {};
  // The frame is the caller's bytes themselves, kept alive until the body goes.
  body.held = std::move(body.bytes);
  body.ended->store(true);
  return {BodyFrame::State::data, std::string_view(*body.held), {}};
}

}  // namespace libclient
