#include "bridge.hpp"

#include <jsc/jsc.h>

#include <cmath>
#include <cstring>

namespace platform::shell::gtk {

namespace {

// Owns one JSCValue reference.
struct Ref {
  JSCValue* v;
  explicit Ref(JSCValue* value) : v(value) {}
  ~Ref() {
    if (v) g_object_unref(v);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
};

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  Ref p(jsc_value_object_get_property(object, name));
  if (!p.v || !jsc_value_is_string(p.v)) return std::nullopt;
  char* s = jsc_value_to_string(p.v);
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

bool has_value(JSCValue* object, const char* name) {
  Ref p(jsc_value_object_get_property(object, name));
  return p.v && !jsc_value_is_undefined(p.v) && !jsc_value_is_null(p.v);
}

}  // namespace

std::optional<PageMessage> read_page_message(JSCValue* value, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<PageMessage> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!value || !jsc_value_is_object(value)) return fail("the message is not an object");
  auto op = string_property(value, "op");
  auto name = string_property(value, "name");
  if (!op || !name || name->empty()) return fail("the message has no operation or name");

  PageMessage message;
  message.name = *name;
  if (*op == "invoke") {
    message.op = PageMessage::Op::Invoke;
  } else if (*op == "listen") {
    message.op = PageMessage::Op::Listen;
  } else if (*op == "unlisten") {
    message.op = PageMessage::Op::Unlisten;
  } else if (*op == "shell") {
    message.op = PageMessage::Op::Shell;
  } else {
    return fail("the message's operation is unknown");
  }

  if (has_value(value, "json")) {
    auto text = string_property(value, "json");
    if (!text) return fail("the message's arguments are not JSON text");
    json::Value args = json::Value::parse(*text, nullptr, false);
    if (args.is_discarded()) return fail("the message's arguments are not JSON");
    message.payload = std::move(args);
  }

  if (has_value(value, "channels")) {
    Ref list(jsc_value_object_get_property(value, "channels"));
    if (!jsc_value_is_array(list.v)) return fail("the message's channels are not a list");
    Ref length(jsc_value_object_get_property(list.v, "length"));
    double n = jsc_value_to_double(length.v);
    for (guint i = 0; i < static_cast<guint>(n); ++i) {
      Ref id(jsc_value_object_get_property_at_index(list.v, i));
      double d = jsc_value_is_number(id.v) ? jsc_value_to_double(id.v) : -1;
      if (!(d >= 1 && d <= 4294967295.0) || std::floor(d) != d) {
        return fail("a channel id is not a whole number");
      }
      message.channels.push_back(static_cast<std::uint32_t>(d));
    }
  }
  return message;
}

JSCValue* make_reply(JSCContext* context, bool ok, const std::string* json_text, std::optional<std::uint32_t> ticket) {
  JSCValue* reply = jsc_value_new_object(context, nullptr, nullptr);
  Ref ok_value(jsc_value_new_boolean(context, ok));
  jsc_value_object_set_property(reply, "ok", ok_value.v);
  if (ticket) {
    Ref t(jsc_value_new_number(context, *ticket));
    jsc_value_object_set_property(reply, "ticket", t.v);
  } else if (json_text) {
    Ref text(jsc_value_new_string(context, json_text->c_str()));
    jsc_value_object_set_property(reply, "json", text.v);
  }
  return reply;
}

}  // namespace platform::shell::gtk
