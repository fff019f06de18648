// Reading what pages post, on a script context of our own (no display).
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "bridge.hpp"

namespace bridge_test {

using namespace platform::shell;
using namespace platform::shell::gtk;

struct Script {
  JSCContext* context = jsc_context_new();
  ~Script() { g_object_unref(context); }
  std::optional<PageMessage> read(const char* expression, std::string* error = nullptr) {
    JSCValue* v = jsc_context_evaluate(context, expression, -1);
    auto m = read_page_message(v, error);
    g_object_unref(v);
    return m;
  }
};

TEST(PageMessages, CallsCarryTheirNameArgumentsAndChannels) {
  Script s;
  auto m = s.read(R"(({op: "invoke", name: "window_previews", json: '{"onPicture":7,"n":1}', channels: [7]}))");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->op, PageMessage::Op::Invoke);
  EXPECT_EQ(m->name, "window_previews");
  EXPECT_EQ(std::get<json::Value>(m->payload), json::Value::parse(R"({"onPicture":7,"n":1})"));
  EXPECT_EQ(m->channels, std::vector<std::uint32_t>{7});

  auto listen = s.read(R"(({op: "listen", name: "session://step"}))");
  ASSERT_TRUE(listen);
  EXPECT_EQ(listen->op, PageMessage::Op::Listen);
  EXPECT_EQ(std::get<json::Value>(listen->payload), json::Value::object());
}

TEST(PageMessages, MalformedMessagesAreRefusedWithAReason) {
  Script s;
  struct Case {
    const char* expression;
    const char* why;
  } cases[] = {
      {"42", "the message is not an object"},
      {R"(({op: "invoke"}))", "the message has no operation or name"},
      {R"(({op: "invoke", name: ""}))", "the message has no operation or name"},
      {R"(({op: "emit", name: "x"}))", "the message's operation is unknown"},
      {R"(({op: "invoke", name: "x", json: "{nope"}))", "the message's arguments are not JSON"},
      {R"(({op: "invoke", name: "x", json: 5}))", "the message's arguments are not JSON text"},
      {R"(({op: "invoke", name: "x", json: "{}", channels: [1.5]}))", "a channel id is not a whole number"},
      {R"(({op: "invoke", name: "x", json: "{}", channels: [0]}))", "a channel id is not a whole number"},
      {R"(({op: "invoke", name: "x", json: "{}", channels: "1"}))", "the message's channels are not a list"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(s.read(c.expression, &error)) << c.expression;
    EXPECT_EQ(error, c.why) << c.expression;
  }
}

TEST(PageMessages, RepliesCarryJsonAsTextOrATicket) {
  Script s;
  json::Value body = {{"text", "grüße \"quoted\""}};
  std::string body_text = body.dump();
  JSCValue* reply = make_reply(s.context, false, &body_text, std::nullopt);
  char* text = jsc_value_to_json(reply, 0);
  EXPECT_EQ(json::Value::parse(text), json::Value({{"ok", false}, {"json", body.dump()}}));
  g_free(text);
  g_object_unref(reply);

  reply = make_reply(s.context, true, nullptr, 9u);
  text = jsc_value_to_json(reply, 0);
  EXPECT_EQ(json::Value::parse(text), json::Value({{"ok", true}, {"ticket", 9}}));
  g_free(text);
  g_object_unref(reply);
}

}  // namespace bridge_test
