// The language commands through the recorder's dispatcher.

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "platform/runtime.hpp"
#include "platform/system/files.hpp"
#include "recorder/commands/dispatch/recorder_dispatch.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/settings/language_service.hpp"
#include "settings/settings_fixture.hpp"

namespace recorder::settings {
namespace language_commands_test {

using platform::shell::Answer;
using testing_support::kId;
using testing_support::SettingsTest;

class LanguageCommands : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    system_->values[std::make_tuple(platform::system::Hive::current_user,
                                    std::string("Control Panel\\International"), std::string("LocaleName"))] =
        platform::system::text_value("de_DE");
    loop_.on_loop([this] {
      platform::shell::WindowSpec window_spec;
      window_spec.label = "settings";
      window_spec.url = "settings.html";
      ASSERT_TRUE(loop_.shell().create_window(window_spec).ok());
    });
    dispatch::Services services;
    services.settings = &service_;
    dispatcher_ = std::make_shared<dispatch::RecorderDispatcher>(
        dispatch::RecorderDispatcher::Options{{}, {}, services, &loop_.shell(), &runtime_});
    loop_.shell().set_command_handler(dispatch::command_handler(dispatcher_));
  }

  // The answer as the page receives it: the message text.
  std::string call_text(const std::string& name, json::Value args, bool ok = true) {
    auto future = loop_.shell().invoke("settings", name, std::move(args));
    Answer answer = testkit::wait_answer(future);
    EXPECT_EQ(answer.ok, ok) << name;
    return platform::shell::payload_json_text(answer.body).value_or("");
  }
  json::Value call(const std::string& name, json::Value args, bool ok = true) {
    return json::Value::parse(call_text(name, std::move(args), ok));
  }

  testkit::LoopThread loop_;
  platform::Runtime runtime_{platform::Runtime::Sizes{1, 2}};
  LanguageService service_{std::string(kId)};
  std::shared_ptr<dispatch::RecorderDispatcher> dispatcher_;
};

TEST_F(LanguageCommands, SetAppLanguageStoresTheNextStartsLanguage) {
  const std::string in_use(::contracts::code_of(words::process_language()));
  EXPECT_EQ(call("app_language", json::Value::object()),
            json::Value({{"chosen", "system"}, {"inUse", in_use}, {"system", "de"}, {"next", "de"}}));
  EXPECT_EQ(call("set_app_language", {{"chosen", "it"}}),
            json::Value({{"chosen", "it"}, {"inUse", in_use}, {"system", "de"}, {"next", "it"}}));
  EXPECT_EQ(read_language_preference(kId), AppLanguage::it);
  // Members arrive in the view's declared order.
  EXPECT_EQ(call_text("app_language", json::Value::object()),
            R"({"chosen":"it","inUse":")" + in_use + R"(","system":"de","next":"it"})");
}

TEST_F(LanguageCommands, ABadNameOrAnUnwritableFileIsRefused) {
  EXPECT_EQ(call("set_app_language", {{"chosen", "en-GB"}}, false),
            "invalid args `chosen` for command `set_app_language`: unknown variant `en-GB`, expected one of "
            "`system`, `en`, `de`, `fr`, `es`, `it`");
  std::filesystem::create_directories(file().string() + ".partial");
  EXPECT_EQ(call("set_app_language", {{"chosen", "fr"}}, false), "notWritten");
  EXPECT_EQ(language_setting(), AppLanguage::system);
}

// Only a full disk or quota is told apart: the user can free space.
TEST_F(LanguageCommands, AWriteAFullDiskRefusedIsRefusedAsSuch) {
  auto files = std::make_shared<platform::system::FaultFiles>();
  platform::system::install_files(files);
  for (auto [error, kind] : {std::pair{ENOSPC, "diskFull"}, std::pair{EDQUOT, "diskFull"}, std::pair{EIO, "notWritten"}}) {
    files->fail(platform::system::FileCall::write, error, "preferences.json");
    EXPECT_EQ(call("set_app_language", {{"chosen", "fr"}}, false), kind) << error;
    EXPECT_EQ(language_setting(), AppLanguage::system);
  }
  EXPECT_EQ(call("set_app_language", {{"chosen", "fr"}})["chosen"], "fr");
  platform::system::install_files(nullptr);
}

}  // namespace language_commands_test
}  // namespace recorder::settings
