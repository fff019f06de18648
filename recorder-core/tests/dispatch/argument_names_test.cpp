// The enumeration arguments the pages send, as their commands read them:
// a name or a one-key object with null, compared exactly; anything else
// refuses the command with the invalid-argument text, before it runs.

#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "platform/runtime.hpp"
#include "platform/shell/headless.hpp"
#include "recorder/capture/target_records.hpp"
#include "recorder/commands/dispatch/recorder_dispatch.hpp"
#include "recorder/program/runs_service.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/settings/choices.hpp"
#include "testkit/testkit.hpp"

namespace recorder {
namespace argument_names_test {

template <auto Reader>
std::string read_from_tree(const char* text) {
  auto tree = json::parse_tree(text);
  EXPECT_TRUE(tree.ok());
  auto read = json::read_tree(*tree, Reader);
  if (!read) return read.error();
  return std::string(name_of(*read));
}

TEST(ArgumentNames, ReadFromTheParsedArgument) {
  struct Row {
    std::string read;
    std::string expected;
  };
  const Row rows[] = {
      {read_from_tree<runs::read_card_press>(R"("escape")"), "escape"},
      {read_from_tree<runs::read_card_press>(R"("Next")"),
       "unknown variant `Next`, expected one of `back`, `next`, `pause`, `resume`, `stop`, `open`, `pick`, "
       "`close`, `escape`"},
      {read_from_tree<session::read_which>(R"({"pause":null})"), "pause"},
      {read_from_tree<session::read_which>(R"({"pause":1})"), "invalid type: integer `1`, expected unit"},
      {read_from_tree<capture::read_target_kind>(R"("display")"),
       "unknown variant `display`, expected one of `screen`, `app`, `window`"},
      {read_from_tree<capture::read_target_kind>(R"({"window":null,"app":null})"),
       "invalid value: map, expected map with a single key"},
      {read_from_tree<settings::read_appearance>(R"({"dark":null})"), "dark"},
      {read_from_tree<settings::read_appearance>("1"), "invalid type: integer `1`, expected string or map"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.read, row.expected);
}

// Through the recorder's dispatcher with no owners at all: a bad argument is
// refused with the key and the command named, and no body is reached (which
// would answer that the command has no body yet).
TEST(ArgumentNames, ABadNameRefusesTheCommandBeforeItRuns) {
  testkit::LoopThread loop;
  platform::Runtime runtime{platform::Runtime::Sizes{1, 1}};
  loop.on_loop([&] {
    platform::shell::WindowSpec window_spec;
    window_spec.label = "run-card";
    window_spec.url = "run-card.html";
    ASSERT_TRUE(loop.shell().create_window(window_spec).ok());
  });
  auto dispatcher = std::make_shared<dispatch::RecorderDispatcher>(
      dispatch::RecorderDispatcher::Options{{}, {}, dispatch::Services{}, &loop.shell(), &runtime});
  loop.shell().set_command_handler(dispatch::command_handler(dispatcher));

  auto call = [&](const char* name, const char* args) {
    auto answer = loop.shell().invoke("run-card", name, json::Value::parse(args));
    auto got = testkit::wait_answer(answer);
    EXPECT_FALSE(got.ok);
    return platform::shell::payload_json_text(got.body).value_or("<bytes>");
  };
  EXPECT_EQ(call("run_press", R"({"press":"Next"})"),
            "\"invalid args `press` for command `run_press`: unknown variant `Next`, expected one of `back`, "
            "`next`, `pause`, `resume`, `stop`, `open`, `pick`, `close`, `escape`\"");
  EXPECT_EQ(call("switch_target", R"({"kind":"display"})"),
            "\"invalid args `kind` for command `switch_target`: unknown variant `display`, expected one of "
            "`screen`, `app`, `window`\"");
  EXPECT_EQ(call("set_app_appearance", R"({"chosen":"Dark"})"),
            "\"invalid args `chosen` for command `set_app_appearance`: unknown variant `Dark`, expected one of "
            "`system`, `light`, `dark`\"");
  // Window ids are 32-bit: one more is refused before any picture is taken.
  EXPECT_EQ(call("window_previews", R"({"windows":[1,4294967296],"onPicture":"__CHANNEL__:1"})"),
            "\"invalid args `windows` for command `window_previews`: invalid value: integer `4294967296`, "
            "expected u32\"");
}

}  // namespace argument_names_test
}  // namespace recorder
