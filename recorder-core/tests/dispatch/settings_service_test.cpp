// The Settings commands through the recorder's dispatcher on the headless shell.

#include "recorder/session/system/settings_service.hpp"

#include <gtest/gtest.h>

#include "../settings/settings_fixture.hpp"
#include "dispatch/settings_windows.hpp"
#include "platform/runtime.hpp"
#include "platform/shell/headless.hpp"
#include "recorder/commands/dispatch/recorder_dispatch.hpp"
#include "recorder/program/flags.hpp"
#include "recorder/session/windows/registry.hpp"

namespace recorder::system {
namespace settings_service_test {

using platform::shell::Answer;
using settings::testing_support::kId;

constexpr std::string_view kSeven =
    R"({"sections":{"general":"","recording":"","redaction":"","library":"","ai":"","permissions":"","help":""}})";

class SettingsCommands : public settings::testing_support::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    dispatch::Services services;
    services.settings = &service_;
    dispatcher_ = settings::testing_support::open_settings_windows(loop_, runtime_, services);
  }

  std::string call(const std::string& name, json::Value args, bool ok = true) {
    auto future = loop_.shell().invoke("settings", name, std::move(args));
    Answer answer = testkit::wait_answer(future);
    EXPECT_EQ(answer.ok, ok) << name;
    return platform::shell::payload_json_text(answer.body).value_or("");
  }
  std::vector<std::string> operations(std::string_view verb) {
    std::vector<std::string> found;
    for (const auto& line : loop_.shell().operations()) {
      if (line.rfind(verb, 0) == 0) found.push_back(line);
    }
    return found;
  }
  void make_unwritable() { std::filesystem::create_directories(file().string() + ".partial"); }

  testkit::LoopThread loop_;
  platform::Runtime runtime_{platform::Runtime::Sizes{1, 2}};
  SettingsService service_{std::string(kId), std::string(kSeven)};
  std::shared_ptr<dispatch::RecorderDispatcher> dispatcher_;
};

TEST_F(SettingsCommands, AppearanceIsStoredHandedToEveryWindowAndAnnounced) {
  EXPECT_EQ(call("app_appearance", json::Value::object()), R"("system")");
  EXPECT_EQ(call("set_app_appearance", {{"chosen", "dark"}}), R"("dark")");
  EXPECT_EQ(settings::appearance_setting(), Appearance::dark);
  EXPECT_NE(contents(file()).find(R"("appearance": "dark")"), std::string::npos) << contents(file());
  loop_.on_loop([] {});
  for (const char* label : {"settings", "main"}) {
    auto events = loop_.shell().events(label);
    ASSERT_FALSE(events.empty()) << label;
    EXPECT_EQ(events.back().event, "appearance-changed");
    EXPECT_EQ(events.back().payload, json::Value("dark"));
  }
  EXPECT_EQ(operations("app-theme-dark").size(), 1u);
  for (const char* label : {"settings", "main"}) {
    EXPECT_EQ(*loop_.shell().window_theme(label), platform::shell::Theme::Dark) << label;
  }

  // `system` hands no theme: the windows follow the desktop again.
  EXPECT_EQ(call("set_app_appearance", {{"chosen", "system"}}), R"("system")");
  loop_.on_loop([] {});  // the theme is handed over on the loop
  EXPECT_EQ(loop_.shell().app_theme(), platform::shell::Theme::System);
  EXPECT_EQ(*loop_.shell().window_theme("main"), platform::shell::Theme::Light);
  EXPECT_EQ(call("set_app_appearance", {{"chosen", "dark"}}), R"("dark")");

  loop_.shell().clear_events();
  make_unwritable();
  EXPECT_EQ(call("set_app_appearance", {{"chosen", "light"}}, false), R"("notWritten")");
  loop_.on_loop([] {});
  EXPECT_TRUE(loop_.shell().events("main").empty());
  EXPECT_EQ(operations("app-theme-dark").size(), 2u);
  EXPECT_EQ(operations("app-theme-light").size(), 0u);
  EXPECT_EQ(settings::appearance_setting(), Appearance::dark);
}

TEST(ShellTheme, SystemHandsNoTheme) {
  EXPECT_EQ(shell_theme(Appearance::system), platform::shell::Theme::System);
  EXPECT_EQ(shell_theme(Appearance::light), platform::shell::Theme::Light);
  EXPECT_EQ(shell_theme(Appearance::dark), platform::shell::Theme::Dark);
}

TEST_F(SettingsCommands, TheThreeSwitchesStoreAndAnswer) {
  EXPECT_EQ(call("set_automatic_updates", {{"on", false}}), "null");
  EXPECT_FALSE(settings::automatic_updates_on());
  EXPECT_EQ(call("automatic_updates", json::Value::object()), "false");
  EXPECT_EQ(call("set_shortcut_steps", {{"on", true}}), R"({"on":true,"granted":true})");
  EXPECT_EQ(call("set_shortcut_steps", {{"on", "yes"}}, false).rfind(R"("invalid args `on`)", 0), 0u);
  EXPECT_TRUE(settings::shortcut_steps_setting());
  auto full = service_.set_full_resolution_preference(true);
  ASSERT_TRUE(full.ok());
  EXPECT_TRUE(full.value());
  EXPECT_TRUE(service_.full_resolution_setting());
  make_unwritable();
  EXPECT_EQ(call("set_automatic_updates", {{"on", true}}, false), R"("notWritten")");
  // The quiet setter keeps the value for this run although the file stays old.
  EXPECT_EQ(call("set_shortcut_steps", {{"on", false}}), R"({"on":false,"granted":true})");
  EXPECT_FALSE(service_.set_full_resolution_preference(true).ok());
}

TEST_F(SettingsCommands, TheBlurSwitchesAnswerInSwitchOrderFromThePreferences) {
  EXPECT_EQ(call("unblurred_kinds", json::Value::object()), "[]");
  EXPECT_EQ(call("data_masking", json::Value::object()), "false");

  EXPECT_EQ(call("set_kind_blurred", {{"kind", "phone"}, {"blurred", false}}), R"(["phone"])");
  EXPECT_NE(contents(file()).find("\"unblurred\": [\n    \"phone\"\n  ]"), std::string::npos) << contents(file());
  EXPECT_EQ(call("set_kind_blurred", {{"kind", "phone"}, {"blurred", true}}), "[]");
  EXPECT_EQ(call("set_kind_blurred", {{"kind", "phone"}, {"blurred", true}}), "[]");
  EXPECT_EQ(call("set_kind_blurred", {{"kind", "card"}, {"blurred", false}}), R"(["card"])");
  EXPECT_EQ(call("set_kind_blurred", {{"kind", "email"}, {"blurred", false}}), R"(["email","card"])");
  EXPECT_EQ(call("unblurred_kinds", json::Value::object()), R"(["email","card"])");

  // A kind without a switch changes nothing, but the file is written again.
  const std::string before = contents(file());
  for (const char* kind : {"password", "secret", "byHand", "settled", "other", "nothing"}) {
    std::filesystem::remove(file());
    EXPECT_EQ(call("set_kind_blurred", {{"kind", kind}, {"blurred", false}}), R"(["email","card"])") << kind;
    EXPECT_EQ(contents(file()), before) << kind;
  }

  EXPECT_EQ(call("set_data_masking", {{"on", true}}), "true");
  EXPECT_EQ(call("data_masking", json::Value::object()), "true");
  EXPECT_TRUE(settings::data_masking_setting());
}

TEST_F(SettingsCommands, ABadBlurSwitchArgumentWritesNothing) {
  EXPECT_EQ(call("set_kind_blurred", {{"kind", "card"}}, false).rfind(R"("invalid args `blurred`)", 0), 0u);
  EXPECT_EQ(call("set_kind_blurred", {{"kind", "card"}, {"blurred", "false"}}, false)
                .rfind(R"("invalid args `blurred`)", 0),
            0u);
  // `kind` is read first.
  EXPECT_EQ(call("set_kind_blurred", {{"kind", 3}, {"blurred", "false"}}, false).rfind(R"("invalid args `kind`)", 0),
            0u);
  EXPECT_EQ(call("set_data_masking", {{"on", "yes"}}, false).rfind(R"("invalid args `on`)", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(call("unblurred_kinds", json::Value::object()), "[]");
}

TEST_F(SettingsCommands, AFailedWriteIsRefusedAndChangesNothing) {
  EXPECT_EQ(call("set_kind_blurred", {{"kind", "iban"}, {"blurred", false}}), R"(["iban"])");
  make_unwritable();
  EXPECT_EQ(call("set_kind_blurred", {{"kind", "address"}, {"blurred", false}}, false), R"("notWritten")");
  EXPECT_EQ(call("set_data_masking", {{"on", true}}, false), R"("notWritten")");
  EXPECT_EQ(call("unblurred_kinds", json::Value::object()), R"(["iban"])");
  EXPECT_EQ(call("data_masking", json::Value::object()), "false");
  EXPECT_EQ(contents(file()).find("address"), std::string::npos);

  // Without a settings folder nothing can be written either.
  system_->roaming_home.reset();
  EXPECT_EQ(call("set_kind_blurred", {{"kind", "iban"}, {"blurred", true}}, false), R"("notWritten")");
  EXPECT_EQ(call("unblurred_kinds", json::Value::object()), R"(["iban"])");
  loop_.on_loop([] {});
  EXPECT_TRUE(loop_.shell().events("settings").empty());
}

TEST_F(SettingsCommands, OpenSettingsAtASectionHandsItOverOnce) {
  EXPECT_EQ(call("open_settings", {{"section", "library"}}), "null");
  loop_.on_loop([] {});
  auto events = loop_.shell().events("settings");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "settings://section");
  EXPECT_TRUE(loop_.shell().events("main").empty());
  EXPECT_EQ(call("take_settings_section", json::Value::object()), R"("library")");
  EXPECT_EQ(call("take_settings_section", json::Value::object()), "null");

  service_.open_settings_at({&loop_.shell()}, "ai");
  service_.open_settings_at({&loop_.shell()}, "help");
  EXPECT_EQ(call("take_settings_section", json::Value::object()), R"("help")");

  for (const char* bad : {"updates", "Help", ""}) {
    EXPECT_NE(call("open_settings", {{"section", bad}}, false).find("not a section of Settings"), std::string::npos);
  }
  EXPECT_EQ(call("open_settings", {{"section", "permissions"}}), "null");
  EXPECT_EQ(call("open_settings", {{"section", nullptr}}), "null");
  EXPECT_EQ(call("take_settings_section", json::Value::object()), R"("permissions")");
  // Centred on the first show only.
  EXPECT_EQ(operations("center").size(), 1u);
  EXPECT_EQ(operations("show settings").size(), 5u);
}

TEST_F(SettingsCommands, ClosingSettingsHidesItAndEndsShortcutCapture) {
  windows::reset_window_registry_for_tests();
  dispatch::flags::capturing = true;
  platform::shell::WindowEvent close;
  close.label = "settings";
  close.kind = platform::shell::WindowEventKind::CloseRequested;
  bool handled = false;
  loop_.on_loop([&] { handled = service_.settings_close_requested({&loop_.shell()}, close); });
  EXPECT_TRUE(handled);
  EXPECT_TRUE(close.close_prevented());
  EXPECT_FALSE(dispatch::flags::capturing);
  EXPECT_EQ(operations("hide settings").size(), 1u);
  // Hidden by the program, until it shows Settings again.
  EXPECT_EQ(windows::hidden_windows(), std::set<std::string>{"settings"});
  loop_.on_loop([&] { service_.show_settings_window({&loop_.shell()}); });
  EXPECT_TRUE(windows::hidden_windows().empty());
  close.label = "main";
  EXPECT_FALSE(service_.settings_close_requested({&loop_.shell()}, close));
}

// The picker as Settings sees it: the dialog it has open, if any.
struct FakePicker final : PickerDialogs {
  std::optional<platform::shell::FileDialog::DialogId> open;
  std::optional<platform::shell::FileDialog::DialogId> open_picker_dialog() const override { return open; }
};

TEST_F(SettingsCommands, HidingSettingsCancelsOnlyThePickersDialog) {
  auto& dialogs = loop_.shell().plugins().file_dialog;
  dialogs.stay_open = true;
  std::optional<std::optional<std::string>> picked, other;
  auto picker_dialog = dialogs.pick({}, [&](std::optional<std::string> p) { picked = p; });
  auto other_dialog = dialogs.pick({}, [&](std::optional<std::string> p) { other = p; });
  FakePicker picker;
  picker.open = picker_dialog;
  service_.set_picker(&picker);
  dispatch::flags::capturing = true;
  loop_.on_loop([&] { service_.hide_settings_window({&loop_.shell()}); });
  loop_.on_loop([] {});  // the cancelled dialog answers on the loop
  ASSERT_TRUE(picked.has_value());
  EXPECT_EQ(*picked, std::nullopt);
  EXPECT_FALSE(other.has_value());
  EXPECT_EQ(dialogs.open_ids(), std::vector<platform::shell::FileDialog::DialogId>{other_dialog});
  EXPECT_EQ(operations("hide settings").size(), 1u);
  EXPECT_FALSE(dispatch::flags::capturing);

  // A picker with nothing open: Settings hides and no dialog is touched.
  picker.open.reset();
  loop_.on_loop([&] { service_.hide_settings_window({&loop_.shell()}); });
  loop_.on_loop([] {});  // a cancel would have answered by now
  EXPECT_EQ(dialogs.cancelled.size(), 1u);
  EXPECT_EQ(operations("hide settings").size(), 2u);
  service_.set_picker(nullptr);
}

TEST(SectionTables, TheBuiltInTableAndTheRecordsForms) {
  SettingsService anchors{std::string(kId), std::nullopt};
  EXPECT_TRUE(anchors.find_settings_section("permissions"));
  EXPECT_FALSE(anchors.find_settings_section("library"));
  EXPECT_EQ(read_section_names(R"([{"sections":{"b":"","a":""},"$comment":"x"}])"),
            (std::set<std::string, std::less<>>{"a", "b"}));
  for (const char* broken : {R"({"$comment":""})", "[]", R"({"sections":[]})", "{"}) {
    EXPECT_FALSE(read_section_names(broken)) << broken;
  }
}

TEST_F(SettingsCommands, StartAtLoginFollowsThePlugin) {
  EXPECT_EQ(call("open_at_login_state", json::Value::object()), R"("off")");
  ASSERT_TRUE(system_->add_login_entry({std::string(kId), "Q", {"/usr/bin/q", "--at-login"}}).ok());
  EXPECT_EQ(call("open_at_login_state", json::Value::object()), R"("on")");
  system_->roaming_home.reset();
  EXPECT_EQ(call("open_at_login_state", json::Value::object()), R"("off")");
}

}  // namespace settings_service_test
}  // namespace recorder::system
