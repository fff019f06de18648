// The bridge to the pages: their calls and the answers to them, raw-byte
// calls over the ipc scheme, events and channels pushed to them.

#include <libsoup/soup.h>

#include <cstdlib>

#include "bridge.hpp"
#include "gtk_shell_parts.hpp"
#include "json/print.hpp"
#include "platform/shell/access.hpp"

namespace platform::shell::gtk {

// A channel of one page. It stops working when the page reloads or its
// window goes.
class GtkChannel final : public ChannelSender {
 public:
  GtkChannel(std::shared_ptr<GtkShell::Core> core, GtkShell* shell, std::string label,
             std::uint64_t generation, std::uint32_t id)
      : core_(std::move(core)), shell_(shell), label_(std::move(label)), generation_(generation), id_(id) {}

  bool send(const json::Value& message) override {
    if (!alive()) return false;
    std::string text = message.dump(-1, ' ', false, json::Value::error_handler_t::replace);
    // On the main thread at once, as events are, so that the two keep the
    // order in which they were sent.
    if (core_->on_main()) {
      shell_->push_channel(label_, id_, text);
      return true;
    }
    return core_->post(core_, [core = core_, shell = shell_, label = label_, generation = generation_, id = id_,
                               text = std::move(text)]() mutable {
      {
        std::lock_guard lock(core->mutex);
        auto it = core->pages.find(label);
        if (it == core->pages.end() || it->second.generation != generation || !it->second.ids.count(id)) return;
      }
      shell->push_channel(label, id, text);
    });
  }
  std::uint32_t id() const override { return id_; }

 private:
  bool alive() const {
    std::lock_guard lock(core_->mutex);
    if (core_->closed) return false;
    auto it = core_->pages.find(label_);
    return it != core_->pages.end() && it->second.generation == generation_ && it->second.ids.count(id_);
  }
  std::shared_ptr<GtkShell::Core> core_;
  GtkShell* shell_;
  std::string label_;
  std::uint64_t generation_;
  std::uint32_t id_;
};

// Answers a scheme request. Main thread.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& mime, const Bytes& body,
                    const std::vector<std::pair<std::string, std::string>>& header_list) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(r, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(r, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Setting the headers replaces the content type given above, so it goes
  // into them too; without it a page reads every answer as bytes.
  soup_message_headers_set_content_type(headers, mime.c_str(), nullptr);
  for (const auto& [name, value] : header_list) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(r, headers);
  webkit_uri_scheme_request_finish_with_response(request, r);
  g_object_unref(r);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void fail_request(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// A reply the page waits for, held until the answer comes back to the main
// thread. WebKit objects are only released there.
struct PendingReply {
  std::shared_ptr<GtkShell::Core> core;
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  PendingReply(std::shared_ptr<GtkShell::Core> c, WebKitScriptMessageReply* r, JSCContext* ctx)
      : core(std::move(c)), reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(ctx))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!core->on_main()) return;  // the loop has closed; the process is ending
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  void answer(bool ok, const std::string* json_text, std::optional<std::uint32_t> ticket = std::nullopt) {
    JSCValue* value = make_reply(context, ok, json_text, ticket);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

// ------------------------------------------------------------------ pages

void GtkShell::page_changed(Window& w, std::string document) {
  // A new document: what the old one listened to and the channels it made
  // are gone with it, and answers still owed to it are dropped.
  // Numbered across the shell, so that a window made again under the same
  // label never takes up an old page's number.
  w.generation = ++generations_;
  w.document = std::move(document);
  w.listening.clear();
  w.tickets.clear();
  std::lock_guard lock(core_->mutex);
  auto& page = core_->pages[w.window_spec.label];
  page.generation = w.generation;
  page.ids.clear();
}

void GtkShell::on_message(Window& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(core_, reply, jsc_value_get_context(value));
  std::string error;
  auto message = read_page_message(value, &error);
  if (!message) {
    std::string why = json::message_text(json::Value(error));
    pending->answer(false, &why);
    return;
  }

  std::string label = w.window_spec.label;
  std::uint64_t generation = w.generation;
  auto core = core_;
  Responder responder([this, core, pending, label, generation](Answer answer) mutable {
    // The text is written on the thread that answered, and the answer's
    // tree let go there: a long answer (the library's list of thousands of
    // guides) would otherwise hold up the window's thread, and every other
    // page's answer and picture behind it.
    std::optional<std::string> text;
    if (!std::holds_alternative<Bytes>(answer.body)) {
      text = payload_json_text(answer.body).value_or("null");
      answer.body = json::Value();
    }
    auto deliver = [this, core, pending, label, generation, answer = std::move(answer), text = std::move(text)]() mutable {
      if (core->is_closed()) return;  // the shell is going; so are its pages
      Window* now = find(label);
      if (!now || now->generation != generation) return;  // the page has gone
      if (text) {
        pending->answer(answer.ok, &*text);
      } else {
        std::uint32_t ticket = ++now->last_ticket;
        now->tickets.emplace(ticket, std::move(std::get<Bytes>(answer.body)));
        pending->answer(answer.ok, nullptr, ticket);
      }
    };
    if (core->on_main()) {
      deliver();
    } else {
      core->post(core, std::move(deliver));
    }
  });

  // The calling document's own address, not the one the view may be
  // loading: a call from the document before would otherwise pass as the
  // new page's, and hear its channels in a document about to go.
  const std::string origin = w.document;
  switch (message->op) {
    case PageMessage::Op::Listen:
    case PageMessage::Op::Unlisten: {
      bool listen = message->op == PageMessage::Op::Listen;
      // Subscribing is a shell operation of its own, under the same check as commands.
      Invoke check{listen ? "event.listen" : "event.unlisten", label, json::Value({{"event", message->name}}), origin};
      if (!admit_call(check, responder)) return;
      if (listen) {
        w.listening.insert(message->name);
      } else {
        w.listening.erase(message->name);
      }
      responder.resolve(json::Value());
      return;
    }
    case PageMessage::Op::Shell: {
      const json::Value* args = std::get_if<json::Value>(&message->payload);
      Invoke check{message->name, label, args ? *args : json::Value::object(), origin};
      if (!admit_call(check, responder)) return;
      run_shell_operation(w, message->name, std::get<json::Value>(check.payload), std::move(responder));
      return;
    }
    case PageMessage::Op::Invoke:
      break;
  }

  if (!message->channels.empty()) {
    std::lock_guard lock(core_->mutex);
    auto& page = core_->pages[label];
    if (page.generation == generation) page.ids.insert(message->channels.begin(), message->channels.end());
  }
  deliver_call(command_handler_, Invoke{message->name, label, std::move(message->payload), origin},
               std::move(responder));
}

void GtkShell::on_ipc(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  Window* w = nullptr;
  for (const auto& [label, window] : windows_) {
    if (window->view == view) w = window.get();
  }
  if (!w) return fail_request(request, "not a page of the program");
  auto parsed = parse_scheme_address(webkit_uri_scheme_request_get_uri(request));
  if (!parsed) return fail_request(request, "not an address of the program");
  const char* method_raw = webkit_uri_scheme_request_get_http_method(request);
  std::string method = method_raw ? method_raw : "GET";
  // Answers go to the page's own origin only.
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Access-Control-Allow-Origin", std::string(kPageScheme) + "://localhost"},
      {"Access-Control-Expose-Headers", kOutcomeHeader},
      {"Cache-Control", "no-store"}};

  constexpr std::string_view kAnswer = "/answer/";
  if (method == "GET" && parsed->path.rfind(kAnswer, 0) == 0) {
    std::uint32_t ticket = static_cast<std::uint32_t>(std::strtoul(parsed->path.c_str() + kAnswer.size(), nullptr, 10));
    auto it = w->tickets.find(ticket);
    if (it == w->tickets.end()) return finish_request(request, 404, "text/plain", {}, headers);
    Bytes body = std::move(it->second);
    w->tickets.erase(it);
    headers.emplace_back(kOutcomeHeader, "ok");
    return finish_request(request, 200, "application/octet-stream", body, headers);
  }
  if (method != "POST" || parsed->path != "/invoke" || parsed->query.rfind("name=", 0) != 0) {
    return finish_request(request, 404, "text/plain", {}, headers);
  }
  char* name_raw = g_uri_unescape_string(parsed->query.c_str() + 5, nullptr);
  std::string name = name_raw ? name_raw : "";
  g_free(name_raw);
  if (name.empty()) return finish_request(request, 404, "text/plain", {}, headers);

  Bytes body;
  if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
    guint8 buffer[65536];
    for (;;) {
      gssize n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
      if (n <= 0) break;
      body.insert(body.end(), buffer, buffer + n);
    }
    g_object_unref(in);
  }

  g_object_ref(request);
  std::string label = w->window_spec.label;
  std::uint64_t generation = w->generation;
  auto core = core_;
  Responder responder([this, core, request, label, generation, headers](Answer answer) mutable {
    auto deliver = [this, core, request, label, generation, headers, answer = std::move(answer)]() mutable {
      if (core->is_closed()) {
        g_object_unref(request);
        return;
      }
      Window* now = find(label);
      headers.emplace_back(kOutcomeHeader, answer.ok ? "ok" : "refused");
      if (!now || now->generation != generation) {
        fail_request(request, "the page has gone");
      } else if (auto* bytes = std::get_if<Bytes>(&answer.body)) {
        finish_request(request, 200, "application/octet-stream", *bytes, headers);
      } else {
        std::string text = payload_json_text(answer.body).value_or("null");
        finish_request(request, 200, "application/json", Bytes(text.begin(), text.end()), headers);
      }
      g_object_unref(request);
    };
    if (core->on_main()) {
      deliver();
    } else {
      core->post(core, std::move(deliver));
    }
  });
  deliver_call(command_handler_, Invoke{name, label, std::move(body), w->document}, std::move(responder));
}

void GtkShell::run_shell_operation(Window& w, const std::string& op, const json::Value& args, Responder responder) {
  auto status = [&](const Status& s) {
    if (s) {
      responder.resolve(json::Value());
    } else {
      responder.reject(json::Value(s.error().message));
    }
  };
  if (op == "window.setTitle") {
    if (!args.is_object() || !args.contains("title") || !args["title"].is_string()) {
      responder.reject(json::Value("a title is text"));
      return;
    }
    status(set_title(w.window_spec.label, args["title"].get<std::string>()));
  } else if (op == "window.startDrag") {
    if (w.press_button == 0) {
      responder.reject(json::Value("there is no press to drag with"));
      return;
    }
    gtk_window_begin_move_drag(GTK_WINDOW(w.window), static_cast<int>(w.press_button), static_cast<int>(w.press_x),
                               static_cast<int>(w.press_y), w.press_time);
    responder.resolve(json::Value());
  } else if (op == "window.toggleMaximize") {
    if (!w.window_spec.maximizable) {
      responder.resolve(json::Value());
      return;
    }
    if (gtk_window_is_maximized(GTK_WINDOW(w.window))) {
      gtk_window_unmaximize(GTK_WINDOW(w.window));
    } else {
      gtk_window_maximize(GTK_WINDOW(w.window));
    }
    responder.resolve(json::Value());
  } else if (op == "app.name") {
    responder.resolve(json::Value(options_.product_name));
  } else if (op == "app.version") {
    responder.resolve(json::Value(options_.version));
  } else if (op == "autostart.enable") {
    status(start_at_login_.enable());
  } else if (op == "autostart.disable") {
    status(start_at_login_.disable());
  } else if (op == "autostart.isEnabled") {
    auto on = start_at_login_.is_enabled();
    if (on) {
      responder.resolve(json::Value(*on));
    } else {
      responder.reject(json::Value(on.error().message));
    }
  } else {
    responder.reject(json::Value("the shell has no operation " + op));
  }
}

void GtkShell::push(Window& w, const char* kind, const std::string& name, std::uint32_t id, const std::string& json) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "kind", "s", kind);
  g_variant_dict_insert(&args, "name", "s", name.c_str());
  g_variant_dict_insert(&args, "id", "u", id);
  g_variant_dict_insert(&args, "json", "s", json.c_str());
  // The payload arrives as an argument, never spliced into script text.
  static constexpr const char* kBody =
      "const t = globalThis.__quellmarkTransport;"
      "if (t && typeof t.receive === 'function') t.receive(kind, name, id, json);";
  webkit_web_view_call_async_javascript_function(w.view, kBody, -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

void GtkShell::push_channel(const std::string& label, std::uint32_t id, const std::string& json) {
  if (Window* w = find(label)) push(*w, "channel", "", id, json);
}

void GtkShell::add_event_listener(const std::string& name, EventListener listener) {
  listeners_.add(name, std::move(listener));
}

bool GtkShell::emit_to(const std::string& label, const std::string& event, const json::Value& payload) {
  listeners_.tell(event, payload);
  if (!has_window(label)) return false;
  std::string text = payload.dump(-1, ' ', false, json::Value::error_handler_t::replace);
  auto send = [this, label, event, text = std::move(text)]() {
    Window* w = find(label);
    if (w && w->listening.count(event)) push(*w, "event", event, 0, text);
  };
  if (on_main_thread()) {
    send();
    return true;
  }
  return post(std::move(send));
}

void GtkShell::emit_all(const std::string& event, const json::Value& payload) {
  listeners_.tell(event, payload);
  std::string text = payload.dump(-1, ' ', false, json::Value::error_handler_t::replace);
  auto send = [this, event, text = std::move(text)]() {
    for (auto& [label, w] : windows_) {
      if (w->listening.count(event)) push(*w, "event", event, 0, text);
    }
  };
  if (on_main_thread()) {
    send();
  } else {
    post(std::move(send));
  }
}

std::shared_ptr<ChannelSender> GtkShell::channel(const std::string& window, std::uint32_t id) {
  std::lock_guard lock(core_->mutex);
  auto it = core_->pages.find(window);
  if (it == core_->pages.end() || !it->second.ids.count(id)) return nullptr;
  return std::make_shared<GtkChannel>(core_, this, window, it->second.generation, id);
}

}  // namespace platform::shell::gtk
