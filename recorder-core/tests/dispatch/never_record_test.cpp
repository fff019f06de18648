// The never-recorded apps' listing with its pictures, and the three commands
// with the picker, through the recorder's dispatcher on the headless shell.

#include "recorder/session/masking/never_record.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "../settings/settings_fixture.hpp"
#include "dispatch/settings_windows.hpp"
#include "masking/program_files.hpp"
#include "platform/runtime.hpp"
#include "platform/shell/headless.hpp"
#include "recorder/commands/dispatch/recorder_dispatch.hpp"
#include "recorder/session/system/settings_service.hpp"
#include "recorder/settings/store.hpp"
#include "system/sim_scenario.hpp"

namespace recorder::masking {
namespace never_record_test {

namespace fs = std::filesystem;
using capture::windows::ThumbnailEntry;
using capture::windows::ThumbnailKey;
using platform::shell::Answer;
using settings::NeverApp;
using settings::testing_support::kId;

using testing::json_text;
using testing::make_file;

class NeverRecord : public settings::testing_support::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    const fs::path t = programs_.path();
    keepassxc_ = make_file(t / "opt" / "KeePassXC" / "keepassxc", true);
    vault_ = make_file(t / "opt" / "vault" / "vault", true);
    notes_ = make_file(t / "readme.txt", false);
    launcher_a_ = (t / "Desktop" / "vault-a.desktop").string();
    launcher_b_ = (t / "Desktop" / "vault-b.desktop").string();
    desk_ = capture::testing::sim_of(R"({
      "installed": [{"id": "k", "name": "KeePassXC", "displayIcon": )" + json_text("\"" + keepassxc_ + "\",-3") +
                                     R"(, "installLocation": ""}],
      "entries": [
        {"name": "Vault A", "file": )" + json_text(launcher_a_) + R"(, "program": )" + json_text(vault_) + R"(},
        {"name": "Vault B", "file": )" + json_text(launcher_b_) + R"(, "program": )" + json_text(vault_) + R"(,
         "arguments": "--quiet"},
        {"id": "org.example.Broken.desktop", "name": "Broken"},
        {"id": "org.keepassxc.KeePassXC.desktop", "name": "KeePassXC", "program": )" + json_text(keepassxc_) + R"(}
      ],
      "versions": {)" + json_text(vault_) + R"(: {"translations": [["0409", "04b0"]],
                   "values": {"040904b0": {"FileDescription": "Vault Manager"}}}},
      "icons": {)" + json_text(keepassxc_) + R"(: {"size": [48, 48], "form": "straight", "colour": "#3366ccff"},
                )" + json_text(vault_) + R"(: {"size": [48, 48], "form": "straight", "colour": "#cc6633ff"},
                "org.keepassxc.KeePassXC.desktop": {"size": [48, 48], "form": "straight", "colour": "#3366ccff"},
                "org.example.Broken.desktop": {"fail": true}}
    })");
    dispatch::Services services;
    services.masking = &service_;
    services.settings = &settings_;
    dispatcher_ = settings::testing_support::open_settings_windows(loop_, runtime_, services);
    settings_.set_picker(&service_);
  }
  void TearDown() override {
    settings_.set_picker(nullptr);
    SettingsTest::TearDown();
  }

  Answer call(const std::string& name, json::Value args = json::Value::object(), const std::string& window = "settings") {
    auto future = loop_.shell().invoke(window, name, std::move(args));
    return testkit::wait_answer(future);
  }
  static json::Value body(const Answer& answer) {
    return json::Value::parse(platform::shell::payload_json_text(answer.body).value_or("null"));
  }
  std::vector<std::string> bundles(const Answer& answer) {
    EXPECT_TRUE(answer.ok) << body(answer).dump();
    std::vector<std::string> found;
    if (!answer.ok) return found;
    const json::Value apps = body(answer)["apps"];
    for (const auto& app : apps) found.push_back(app["bundle"]);
    return found;
  }
  std::size_t app_icons_in_table() {
    return table_.with_entries([](const std::vector<ThumbnailEntry>& entries) {
      return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const ThumbnailEntry& e) {
        return e.key.kind == ThumbnailKey::Kind::app_icon;
      }));
    });
  }
  void set_list(std::vector<NeverApp> list) {
    for (const NeverApp& app : settings::preferences_or_default().neverRecord) {
      ASSERT_TRUE(settings::record_app_again_preference(kId, app.bundle).ok());
    }
    ASSERT_TRUE(settings::set_never_recorded_preference(kId, list).ok());
  }
  platform::shell::HeadlessShell::Plugins::FileDialogDouble& dialogs() { return loop_.shell().plugins().file_dialog; }

  testkit::TempFolder programs_;
  std::string keepassxc_, vault_, notes_, launcher_a_, launcher_b_;
  std::unique_ptr<platform::desktop::SimDesktop> desk_;
  capture::thumbnail::ThumbnailTable table_;
  std::atomic<bool> under_way_{false};
  NeverRecordService service_{std::string(kId),
                              {[this]() -> platform::desktop::Desktop& { return *desk_; },
                               [this]() -> capture::thumbnail::ThumbnailTable& { return table_; },
                               [this] { return under_way_.load(); }}};
  system::SettingsService settings_{std::string(kId), std::nullopt};
  testkit::LoopThread loop_;
  platform::Runtime runtime_{platform::Runtime::Sizes{2, 4}};
  std::shared_ptr<dispatch::RecorderDispatcher> dispatcher_;
};

TEST_F(NeverRecord, TheDefaultsListOnlyWhatIsInstalledWithAPictureServedByTheScheme) {
  const Answer first = call("never_recorded_apps");
  ASSERT_TRUE(first.ok);
  const json::Value apps = body(first)["apps"];
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0]["bundle"], "org.keepassxc.KeePassXC.desktop");
  EXPECT_EQ(apps[0]["name"], "KeePassXC");
  const std::string icon = apps[0]["icon"];
  ASSERT_TRUE(icon.starts_with("http://razezuv.localhost/"));
  platform::shell::SchemeRequest request;
  request.path = "/" + icon.substr(std::string("http://razezuv.localhost/").size());
  auto served = table_.serve_thumbnail(request);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.mime_type, "image/webp");
  // A second listing keeps the picture: same address, nothing rendered again.
  const int lookups = desk_->icon_lookups(keepassxc_);
  EXPECT_EQ(body(call("never_recorded_apps"))["apps"][0]["icon"], icon);
  EXPECT_EQ(desk_->icon_lookups(keepassxc_), lookups);
  // The default entries stay in the list, not installed.
  EXPECT_EQ(settings::preferences_or_default().neverRecord.size(), 4u);
}

TEST_F(NeverRecord, RepeatsChosenAppsFailedPicturesAndPruning) {
  table_.with_entries([](std::vector<ThumbnailEntry>& entries) {
    entries.push_back({"preview", "webp", ThumbnailKey{ThumbnailKey::Kind::window_preview, 0, {}}});
  });
  set_list({{vault_, "Vault", true},
            {"KEEPASSXC", "Again", true},
            {"keepassxc.exe", "Twice", true},
            {"org.example.Broken.desktop", "Broken", true},
            {"Gone.exe", "Gone", true},
            {"Missing.exe", "Missing", false}});
  const json::Value apps = body(call("never_recorded_apps"))["apps"];
  ASSERT_EQ(apps.size(), 4u);
  EXPECT_EQ(apps[1]["name"], "Again");  // the first of the three names of one program
  EXPECT_TRUE(apps[0]["icon"].is_string());
  EXPECT_TRUE(apps[1]["icon"].is_string());
  EXPECT_TRUE(apps[2]["icon"].is_null());  // its picture failed
  EXPECT_EQ(apps[3]["bundle"], "Gone.exe");
  EXPECT_TRUE(apps[3]["icon"].is_null());  // chosen, not installed
  const int broken = desk_->icon_lookups("org.example.Broken.desktop");
  call("never_recorded_apps");
  EXPECT_EQ(desk_->icon_lookups("org.example.Broken.desktop"), broken + 1);  // tried again
  EXPECT_EQ(app_icons_in_table(), 2u);
  ASSERT_TRUE(call("record_app_again", {{"bundle", vault_}}).ok);
  EXPECT_EQ(app_icons_in_table(), 1u);
  set_list({});
  EXPECT_EQ(body(call("never_recorded_apps"))["apps"], json::Value::array());
  EXPECT_EQ(app_icons_in_table(), 0u);
  // Pictures of other kinds are never touched.
  EXPECT_EQ(table_.with_entries([](const std::vector<ThumbnailEntry>& e) { return e.size(); }), 1u);
}

TEST_F(NeverRecord, PicksBecomeChosenEntriesOnce) {
  dialogs().answer_next_files({keepassxc_, launcher_a_, launcher_b_, notes_});
  const Answer answer = call("choose_never_recorded_apps");
  ASSERT_TRUE(answer.ok);
  const auto list = settings::preferences_or_default().neverRecord;
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[3], (NeverApp{"org.keepassxc.KeePassXC.desktop", "KeePassXC", true}));
  EXPECT_EQ(list[4], (NeverApp{"vault", "Vault Manager", true}));
  EXPECT_EQ(bundles(answer), (std::vector<std::string>{"org.keepassxc.KeePassXC.desktop", "vault"}));
  // The dialog as the picker asks for it.
  ASSERT_EQ(dialogs().asked.size(), 1u);
  const auto& asked = dialogs().asked[0];
  EXPECT_EQ(dialogs().apps_asked, 1u) << "the apps are offered by name and icon, not as entry files";
  EXPECT_EQ(asked.accept_label, "Add");
  EXPECT_EQ(asked.title, "Apps never recorded");
  EXPECT_TRUE(asked.filters.empty());
  EXPECT_EQ(asked.parent_window, "settings");
  EXPECT_EQ(asked.default_path, "/usr/share/applications");
  ASSERT_EQ(asked.places.size(), 2u);
  EXPECT_EQ(asked.places[0].at, platform::shell::FilePlace::At::top);
  EXPECT_TRUE(asked.places[0].folder.ends_with("/applications"));
  EXPECT_EQ(asked.places[1], (platform::shell::FilePlace{"/opt", platform::shell::FilePlace::At::bottom}));
}

TEST_F(NeverRecord, NoPickerWhileRecordingWithoutSettingsOrWithoutAStartFolder) {
  under_way_ = true;
  EXPECT_EQ(bundles(call("choose_never_recorded_apps")), std::vector<std::string>{"org.keepassxc.KeePassXC.desktop"});
  under_way_ = false;
  system_->apps_folder.reset();
  EXPECT_TRUE(call("choose_never_recorded_apps").ok);
  EXPECT_TRUE(dialogs().asked.empty());
  system_->apps_folder = "/usr/share/applications";
  loop_.on_loop([&] { ASSERT_TRUE(loop_.shell().close("settings").ok()); });
  EXPECT_EQ(bundles(call("choose_never_recorded_apps", json::Value::object(), "main")),
            std::vector<std::string>{"org.keepassxc.KeePassXC.desktop"});
  EXPECT_TRUE(dialogs().asked.empty());
  EXPECT_EQ(service_.open_picker_dialog(), std::nullopt);
}

TEST_F(NeverRecord, ASecondCallWhileThePickerIsOpenAnswersAtOnce) {
  dialogs().stay_open = true;
  auto first = loop_.shell().invoke("settings", "choose_never_recorded_apps", json::Value::object());
  ASSERT_TRUE(testkit::wait_until([&] { return dialogs().open_ids().size() == 1; }));
  // Two at once: neither opens a second dialog.
  auto second = loop_.shell().invoke("settings", "choose_never_recorded_apps", json::Value::object());
  auto third = loop_.shell().invoke("settings", "choose_never_recorded_apps", json::Value::object());
  EXPECT_EQ(bundles(testkit::wait_answer(second)), std::vector<std::string>{"org.keepassxc.KeePassXC.desktop"});
  EXPECT_TRUE(testkit::wait_answer(third).ok);
  EXPECT_EQ(dialogs().asked.size(), 1u);
  const auto id = dialogs().open_ids().at(0);
  EXPECT_EQ(service_.open_picker_dialog(), id);
  ASSERT_TRUE(dialogs().answer_open_files(id, {launcher_a_}));
  EXPECT_EQ(bundles(testkit::wait_answer(first)), (std::vector<std::string>{"org.keepassxc.KeePassXC.desktop", "vault"}));
  EXPECT_EQ(service_.open_picker_dialog(), std::nullopt);
}

TEST_F(NeverRecord, HidingSettingsClosesThePickerAndAddsNothing) {
  dialogs().stay_open = true;
  auto first = loop_.shell().invoke("settings", "choose_never_recorded_apps", json::Value::object());
  ASSERT_TRUE(testkit::wait_until([&] { return service_.open_picker_dialog().has_value(); }));
  auto other = dialogs().pick({}, [](std::optional<std::string>) {});
  settings_.hide_settings_window({&loop_.shell()});
  EXPECT_EQ(bundles(testkit::wait_answer(first)), std::vector<std::string>{"org.keepassxc.KeePassXC.desktop"});
  EXPECT_EQ(settings::preferences_or_default().neverRecord.size(), 4u);
  EXPECT_EQ(dialogs().open_ids(), std::vector<platform::shell::FileDialog::DialogId>{other});
}

TEST_F(NeverRecord, RecordAgainInAnyCaseAndWithoutABundle) {
  ASSERT_TRUE(call("record_app_again", {{"bundle", "kEEpASSxc.EXE"}}).ok);
  const auto list = settings::preferences_or_default().neverRecord;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].bundle, "keepass2.desktop");
  // Installed still, yet no longer listed: it does not come back.
  EXPECT_TRUE(bundles(call("never_recorded_apps")).empty());
  const Answer refused = call("record_app_again", {{"bundle", 7}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(body(refused).dump().find("bundle"), std::string::npos);
  EXPECT_FALSE(call("record_app_again").ok);
  EXPECT_EQ(settings::preferences_or_default().neverRecord.size(), 3u);
}

TEST_F(NeverRecord, AWriteThatFailsRefusesNotWrittenAndChangesNothing) {
  ASSERT_TRUE(call("record_app_again", {{"bundle", "nothing.exe"}}).ok);
  const std::string on_disk = contents(file());
  const auto before = settings::preferences_or_default();
  const fs::path blocked = folder_.path() / "blocked";
  std::ofstream(blocked) << "x";
  system_->roaming_home = blocked.string();
  dialogs().answer_next_files({launcher_a_});
  for (const Answer& answer : {call("choose_never_recorded_apps"), call("record_app_again", {{"bundle", "org.keepassxc.KeePassXC.desktop"}})}) {
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(body(answer), "notWritten");
  }
  EXPECT_EQ(settings::preferences_or_default(), before);
  EXPECT_EQ(contents(file()), on_disk);
  EXPECT_EQ(bundles(call("never_recorded_apps")), std::vector<std::string>{"org.keepassxc.KeePassXC.desktop"});
}

}  // namespace never_record_test
}  // namespace recorder::masking
