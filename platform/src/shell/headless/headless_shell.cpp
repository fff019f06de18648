#include "platform/shell/headless.hpp"

#include "headless_window.hpp"
#include "platform/shell/access.hpp"

#include <glib.h>

#include <algorithm>

namespace platform::shell {

namespace {
// A window's page as a web view would report where it came from: the
// program's own pages are served by its app scheme.
std::string page_origin(const std::string& url) {
  if (url.find("://") != std::string::npos) return url;
  return std::string(kAppPageBase) + (url.empty() || url[0] != '/' ? "/" : "") + url;
}
}  // namespace

HeadlessShell::HeadlessShell() : HeadlessShell(Options{}) {}

HeadlessShell::HeadlessShell(Options options)
    : options_(std::move(options)),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)),
      main_thread_(std::this_thread::get_id()),
      plugins_(std::make_unique<Plugins>(*this, options_.runtime_folder)) {}

HeadlessShell::~HeadlessShell() {
  {
    std::lock_guard lock(queue_mutex_);
    closed_ = true;
  }
  std::vector<MainTask> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    dropped.swap(queue_);
  }
  dropped.clear();
  plugins_.reset();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

// ------------------------------------------------------------------ the loop

int HeadlessShell::run(UniqueFunction<void()> on_ready) {
  main_thread_ = std::this_thread::get_id();
  g_main_context_push_thread_default(context_);
  if (on_ready) {
    post(std::move(on_ready));
  }
  g_main_loop_run(loop_);
  std::vector<MainTask> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  // Tasks still waiting when the loop closed never run; their closures are
  // destroyed here, on the loop's thread.
  dropped.clear();
  g_main_context_pop_thread_default(context_);
  return exit_code_;
}

void HeadlessShell::quit(int code) {
  exit_code_ = code;
  g_main_loop_quit(loop_);
  g_main_context_wakeup(context_);
}

bool HeadlessShell::post(MainTask task) {
  bool schedule = false;
  {
    std::lock_guard lock(queue_mutex_);
    if (closed_) {
      // Destroyed after the lock is released, before post returns.
      MainTask dropped = std::move(task);
      (void)dropped;
      return false;
    }
    queue_.push_back(std::move(task));
    if (!idle_scheduled_) {
      idle_scheduled_ = true;
      schedule = true;
    }
  }
  if (schedule) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, reinterpret_cast<GSourceFunc>(&HeadlessShell::run_queued), this,
                          nullptr);
    g_source_attach(source, context_);
    g_source_unref(source);
  }
  return true;
}

int HeadlessShell::run_queued(void* self) {
  static_cast<HeadlessShell*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void HeadlessShell::drain() {
  std::vector<MainTask> batch;
  {
    std::lock_guard lock(queue_mutex_);
    batch.swap(queue_);
    idle_scheduled_ = false;
  }
  for (auto& task : batch) {
    task();
    task = nullptr;  // drop what it carried before the next one runs
  }
}

void HeadlessShell::run_pending() {
  main_thread_ = std::this_thread::get_id();
  while (g_main_context_iteration(context_, FALSE)) {
  }
}

bool HeadlessShell::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

// ------------------------------------------------------------------- windows

void HeadlessShell::record(std::string line) {
  std::lock_guard lock(state_mutex_);
  operations_.push_back(std::move(line));
}

Result<HeadlessShell::Window*> HeadlessShell::find(const std::string& label) {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  return it->second.get();
}

Result<const HeadlessShell::Window*> HeadlessShell::find(const std::string& label) const {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  return static_cast<const Window*>(it->second.get());
}

Status HeadlessShell::create_window(const WindowSpec& window_spec) {
  if (window_spec.label.empty()) return Error{"a window needs a label"};
  {
    std::lock_guard lock(state_mutex_);
    if (windows_.count(window_spec.label)) return Error{"a window with label " + window_spec.label + " exists already"};
    auto w = std::make_unique<Window>();
    w->window_spec = window_spec;
    w->native = next_native_++;
    w->geometry.width = window_spec.width;
    w->geometry.height = window_spec.height;
    if (window_spec.center || !window_spec.x || !window_spec.y) {
      w->geometry.x = std::max(0.0, (kScreenWidth - window_spec.width) / 2);
      w->geometry.y = std::max(0.0, (kScreenHeight - window_spec.height) / 2);
    }
    if (window_spec.x && !window_spec.center) w->geometry.x = *window_spec.x;
    if (window_spec.y && !window_spec.center) w->geometry.y = *window_spec.y;
    w->visible = window_spec.visible;
    windows_[window_spec.label] = std::move(w);
    operations_.push_back("create " + window_spec.label);
  }
  return done();
}

bool HeadlessShell::has_window(const std::string& label) const {
  std::lock_guard lock(state_mutex_);
  return windows_.count(label) != 0;
}

std::vector<std::string> HeadlessShell::window_labels() const {
  std::lock_guard lock(state_mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, w] : windows_) labels.push_back(label);
  return labels;
}

void HeadlessShell::fail_call(const std::string& label, const std::string& name, bool fail) {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  if (fail) {
    it->second->failing.insert(name);
  } else {
    it->second->failing.erase(name);
  }
}

WindowSpec HeadlessShell::window_spec(const std::string& label) const {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? WindowSpec{} : it->second->window_spec;
}

void HeadlessShell::set_window_event_handler(WindowEventHandler handler) {
  std::lock_guard lock(state_mutex_);
  window_event_handler_ = std::move(handler);
}

void HeadlessShell::set_command_handler(CommandHandler handler) {
  std::lock_guard lock(state_mutex_);
  command_handler_ = std::move(handler);
}

void HeadlessShell::dispatch_window_event(WindowEvent& event) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(state_mutex_);
    handler = window_event_handler_;
  }
  if (handler) handler(event);
}

bool HeadlessShell::request_close(const std::string& window) {
  if (!has_window(window)) return false;
  WindowEvent event;
  event.label = window;
  event.kind = WindowEventKind::CloseRequested;
  dispatch_window_event(event);
  if (event.close_prevented()) return has_window(window);
  close(window);
  return false;
}

void HeadlessShell::send_window_event(WindowEvent event) { dispatch_window_event(event); }

// ------------------------------------------------------ events and channels

bool HeadlessShell::emit_to(const std::string& label, const std::string& event, const json::Value& payload) {
  bool sent = false;
  {
    std::lock_guard lock(state_mutex_);
    if (windows_.count(label)) {
      events_[label].push_back(SentEvent{event, payload});
      sent = true;
    }
  }
  listeners_.tell(event, payload);
  return sent;
}

void HeadlessShell::emit_all(const std::string& event, const json::Value& payload) {
  {
    std::lock_guard lock(state_mutex_);
    for (const auto& [label, w] : windows_) events_[label].push_back(SentEvent{event, payload});
  }
  listeners_.tell(event, payload);
}

void HeadlessShell::add_event_listener(const std::string& name, EventListener listener) {
  listeners_.add(name, std::move(listener));
}

std::vector<SentEvent> HeadlessShell::events(const std::string& window) const {
  std::lock_guard lock(state_mutex_);
  auto it = events_.find(window);
  return it == events_.end() ? std::vector<SentEvent>{} : it->second;
}

void HeadlessShell::clear_events() {
  std::lock_guard lock(state_mutex_);
  events_.clear();
}

namespace {
class HeadlessChannel final : public ChannelSender {
 public:
  HeadlessChannel(std::function<bool(const json::Value&)> deliver, std::uint32_t id)
      : deliver_(std::move(deliver)), id_(id) {}
  bool send(const json::Value& message) override { return deliver_(message); }
  std::uint32_t id() const override { return id_; }

 private:
  std::function<bool(const json::Value&)> deliver_;
  std::uint32_t id_;
};
}  // namespace

std::uint32_t HeadlessShell::open_channel(const std::string& window) {
  std::lock_guard lock(state_mutex_);
  std::uint32_t id = next_channel_++;
  channels_[{window, id}];
  return id;
}

std::shared_ptr<ChannelSender> HeadlessShell::channel(const std::string& window, std::uint32_t id) {
  {
    std::lock_guard lock(state_mutex_);
    if (!channels_.count({window, id})) return nullptr;
  }
  return std::make_shared<HeadlessChannel>(
      [this, window, id](const json::Value& message) {
        std::lock_guard lock(state_mutex_);
        auto it = channels_.find({window, id});
        if (it == channels_.end()) return false;
        it->second.push_back(message);
        return true;
      },
      id);
}

std::vector<json::Value> HeadlessShell::channel_messages(const std::string& window, std::uint32_t id) const {
  std::lock_guard lock(state_mutex_);
  auto it = channels_.find({window, id});
  return it == channels_.end() ? std::vector<json::Value>{} : it->second;
}

// -------------------------------------------------------------- command path

std::future<Answer> HeadlessShell::invoke(const std::string& window, const std::string& command,
                                          Payload payload) {
  return invoke_from({}, window, command, std::move(payload));
}

std::future<Answer> HeadlessShell::invoke_from(const std::string& origin, const std::string& window,
                                               const std::string& command, Payload payload) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  Responder responder([promise](Answer a) { promise->set_value(std::move(a)); });
  bool posted = post([this, call = Invoke{command, window, std::move(payload), origin},
                      responder = std::move(responder)]() mutable {
    if (!has_window(call.window)) {
      responder.reject(json::Value("no window with label " + call.window));
      return;
    }
    if (call.origin.empty()) call.origin = page_origin(window_spec(call.window).url);
    CommandHandler handler;
    {
      std::lock_guard lock(state_mutex_);
      handler = command_handler_;
    }
    deliver_call(handler, std::move(call), std::move(responder));
  });
  (void)posted;  // when the loop is gone the responder was dropped and rejected the call
  return answer;
}

void HeadlessShell::register_scheme(const std::string& scheme, SchemeHandler handler) {
  std::lock_guard lock(state_mutex_);
  schemes_[scheme] = std::move(handler);
  operations_.push_back("scheme " + scheme);
}

std::vector<std::string> HeadlessShell::schemes() const {
  std::lock_guard lock(state_mutex_);
  std::vector<std::string> names;
  for (const auto& [name, h] : schemes_) names.push_back(name);
  return names;
}

std::future<SchemeResponse> HeadlessShell::fetch(const std::string& window, const std::string& address) {
  auto promise = std::make_shared<std::promise<SchemeResponse>>();
  auto answer = promise->get_future();
  SchemeResponder responder([promise](SchemeResponse r) { promise->set_value(std::move(r)); });
  post([this, window, address, responder = std::move(responder)]() mutable {
    auto request = parse_scheme_address(address);
    SchemeHandler handler;
    if (request) {
      std::lock_guard lock(state_mutex_);
      auto it = schemes_.find(request->scheme);
      if (it != schemes_.end()) handler = it->second;
    }
    if (!handler) {
      responder.respond(SchemeResponse{404, "text/plain", {}, {}});
      return;
    }
    request->window = window;
    handler(std::move(*request), std::move(responder));
  });
  return answer;
}

void HeadlessShell::add_init_script(std::string script) {
  std::lock_guard lock(state_mutex_);
  init_scripts_.push_back(std::move(script));
}

std::vector<std::string> HeadlessShell::init_scripts() const {
  std::lock_guard lock(state_mutex_);
  return init_scripts_;
}

std::vector<std::string> HeadlessShell::operations() const {
  std::lock_guard lock(state_mutex_);
  return operations_;
}

}  // namespace platform::shell
