#include "platform/shell/shell.hpp"

#include "json/print.hpp"
#include "platform/seam.hpp"
#include <cctype>
#include <mutex>

namespace platform::shell {

std::optional<std::string> payload_json_text(const Payload& payload) {
  if (const auto* value = std::get_if<json::Value>(&payload)) return json::message_text(*value);
  if (const auto* ordered = std::get_if<json::Ordered>(&payload)) return json::message_text(*ordered);
  return std::nullopt;
}

// ---------------------------------------------------------------- Responder

struct Responder::State {
  std::mutex mutex;
  Deliver deliver;  // empty once answered
};

Responder::Responder(Deliver deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}
Responder::Responder(Responder&&) noexcept = default;
Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (state_ && !answered()) reject(json::Value(std::string(kDroppedUnanswered)));
    state_ = std::move(other.state_);
  }
  return *this;
}

Responder::~Responder() {
  if (state_ && !answered()) reject(json::Value(std::string(kDroppedUnanswered)));
}

namespace {
template <class State, class Value>
bool deliver_once(const std::shared_ptr<State>& state, Value value) {
  if (!state) return false;
  typename std::decay_t<decltype(state->deliver)> deliver;
  {
    std::lock_guard lock(state->mutex);
    if (!state->deliver) return false;
    deliver = std::move(state->deliver);
    state->deliver = nullptr;
  }
  deliver(std::move(value));
  return true;
}
}  // namespace

bool Responder::resolve(Payload body) { return deliver_once(state_, Answer{true, std::move(body)}); }

bool Responder::reject(json::Value refusal) {
  return deliver_once(state_, Answer{false, Payload(std::move(refusal))});
}

bool Responder::reject_record(json::Ordered refusal) {
  return deliver_once(state_, Answer{false, Payload(std::move(refusal))});
}

bool Responder::answered() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return !state_->deliver;
}

// ---------------------------------------------------------- SchemeResponder

struct SchemeResponder::State {
  std::mutex mutex;
  Deliver deliver;
};

SchemeResponder::SchemeResponder(Deliver deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}
SchemeResponder::SchemeResponder(SchemeResponder&&) noexcept = default;
SchemeResponder& SchemeResponder::operator=(SchemeResponder&& other) noexcept {
  if (this != &other) {
    if (state_) respond(SchemeResponse{500, "text/plain", {}, {}});
    state_ = std::move(other.state_);
  }
  return *this;
}
SchemeResponder::~SchemeResponder() {
  if (state_) respond(SchemeResponse{500, "text/plain", {}, {}});
}
bool SchemeResponder::respond(SchemeResponse response) { return deliver_once(state_, std::move(response)); }

// ----------------------------------------------------------------- addresses

namespace {
bool valid_scheme_name(std::string_view s) {
  if (s.empty() || !std::islower(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!(std::islower(u) || std::isdigit(u) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

std::optional<SchemeRequest> parse_scheme_address(std::string_view address) {
  SchemeRequest request;
  std::string_view rest;
  constexpr std::string_view kHttp = "http://";
  constexpr std::string_view kLocal = ".localhost";
  if (address.substr(0, kHttp.size()) == kHttp) {
    std::string_view hostpath = address.substr(kHttp.size());
    auto slash = hostpath.find_first_of("/?#");
    std::string_view host = hostpath.substr(0, slash);
    if (host.size() <= kLocal.size() || host.substr(host.size() - kLocal.size()) != kLocal) {
      return std::nullopt;
    }
    request.scheme = std::string(host.substr(0, host.size() - kLocal.size()));
    rest = slash == std::string_view::npos ? std::string_view() : hostpath.substr(slash);
  } else {
    auto colon = address.find("://");
    if (colon == std::string_view::npos) return std::nullopt;
    request.scheme = std::string(address.substr(0, colon));
    std::string_view hostpath = address.substr(colon + 3);
    auto slash = hostpath.find_first_of("/?#");
    if (hostpath.substr(0, slash) != "localhost") return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view() : hostpath.substr(slash);
  }
  if (!valid_scheme_name(request.scheme)) return std::nullopt;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  auto q = rest.find('?');
  std::string path(rest.substr(0, q));
  if (path.empty()) path.push_back('/');
  request.path = std::move(path);
  if (q != std::string_view::npos) request.query = std::string(rest.substr(q + 1));
  return request;
}

bool opener_allows_url(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (scheme == "mailto") return !rest.empty();
  if (scheme != "http" && scheme != "https") return false;
  // A web address needs a host: "http:foo" and "https:///x" are not addresses.
  return rest.size() > 2 && rest.substr(0, 2) == "//" && rest[2] != '/';
}

// ----------------------------------------------------------------- accessor

namespace {
// Kept until exit on purpose, like the desktop: detached threads may still
// post to the shell when main returns, and must meet a closed loop that
// drops their task, not a shell torn down by the exit's static destructors.
Seam<Shell>& seam() {
  static Seam<Shell>& instance = *new Seam<Shell>("shell");
  return instance;
}
}  // namespace

Status install(std::unique_ptr<Shell> shell) { return seam().install(std::move(shell)); }
bool installed() { return seam().installed(); }
Shell& get() { return *seam().get(); }
void uninstall_for_tests() { seam().uninstall_for_tests(); }

bool post_main_task(MainTask task) {
  Shell* shell = seam().get();
  if (!shell) return false;
  return shell->post(std::move(task));
}

bool post_main_task(const threads::Generation& family, std::uint64_t carried, MainTask task) {
  return post_main_task([&family, carried, task = std::move(task)]() mutable {
    if (family.is_current(carried)) task();
  });
}

Theme shown_theme(Theme own, Theme app, Theme desktop) {
  if (own != Theme::System) return own;
  if (app != Theme::System) return app;
  return desktop == Theme::Dark ? Theme::Dark : Theme::Light;
}

std::vector<WindowEvent> theme_change_events(const std::map<std::string, Theme>& before,
                                             const std::map<std::string, Theme>& after) {
  std::vector<WindowEvent> events;
  for (const auto& [label, now] : after) {
    auto was = before.find(label);
    if (was == before.end() || was->second == now) continue;
    WindowEvent event;
    event.label = label;
    event.kind = WindowEventKind::ThemeChanged;
    event.theme = now;
    events.push_back(std::move(event));
  }
  return events;
}

}  // namespace platform::shell
