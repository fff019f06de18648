// The never-recorded apps and a run's app on the real X11 desktop, with
// openbox managing the screen: the fixture's desktop entry listed by its id
// and by its program name with pictures the thumbnail scheme serves, the
// fixture brought to the front, and an app started only when it is one.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "harness.hpp"
#include "platform/system/system.hpp"
#include "recorder/capture/thumbnail/table.hpp"
#include "recorder/capture/windows/identity.hpp"
#include "recorder/masking/activation.hpp"
#include "recorder/session/masking/never_record.hpp"
#include "recorder/settings/never_recorded.hpp"
#include "recorder/settings/store.hpp"

using platform::desktop::Activation;
using platform::desktop::WindowId;

namespace x11_wm_never_record_test {

using namespace e2e::desktop;

constexpr std::string_view kId = "io.quellmark.vorsel";

std::vector<std::uint32_t> fixture_processes() {
  std::vector<std::uint32_t> out;
  for (const auto& w : x11().top_level_windows()) {
    if (w.class_name == kFixtureClass && w.process_id != 0 &&
        std::find(out.begin(), out.end(), w.process_id) == out.end()) {
      out.push_back(w.process_id);
    }
  }
  return out;
}

class NeverRecordOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("never-record-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    auto system = std::make_unique<platform::system::MemorySystem>();
    system->roaming_home = folder_.string();
    platform::system::uninstall_for_tests();
    ASSERT_TRUE(platform::system::install(std::move(system)).ok());
    recorder::settings::reset_preference_store_for_tests();
    fixture_ = Fixture::start();
    ASSERT_TRUE(fixture_);
    ASSERT_NE(fixture_->window("main"), 0u);
  }
  void TearDown() override {
    fixture_.reset();
    recorder::settings::reset_preference_store_for_tests();
    platform::system::uninstall_for_tests();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path folder_;
  std::unique_ptr<Fixture> fixture_;
};

TEST_F(NeverRecordOnX11, TheFixtureIsListedByItsIdAndItsProgramNameWithPictures) {
  ASSERT_TRUE(recorder::settings::set_never_recorded_preference(
                  kId, std::vector<recorder::settings::NeverApp>{{kFixtureEntry, "By id", true},
                                                                 {"quellmark-fixture", "By program", false}})
                  .ok());
  recorder::capture::thumbnail::ThumbnailTable table;
  const auto apps = recorder::masking::list_never_recorded_apps(x11(), table);
  // The four built-in entries name programs this machine does not have.
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].bundle, kFixtureEntry);
  EXPECT_EQ(apps[1].bundle, "quellmark-fixture");
  for (const auto& app : apps) {
    SCOPED_TRACE(app.bundle);
    ASSERT_TRUE(app.icon);
    const std::string prefix = "http://razezuv.localhost/";
    ASSERT_TRUE(app.icon->starts_with(prefix));
    platform::shell::SchemeRequest request;
    request.path = "/" + app.icon->substr(prefix.size());
    const auto served = table.serve_thumbnail(request);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.mime_type, "image/webp");
    const std::string bytes(served.body.begin(), served.body.end());
    EXPECT_TRUE(bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP");
  }
}

TEST_F(NeverRecordOnX11, APasswordManagerStartedFromItsEntryIsNeverRecordedByDefault) {
  // The fixture behind an entry named as KeePassXC's is, its program no
  // password manager's: only the entry says what it is.
  constexpr const char* kEntry = "org.keepassxc.KeePassXC.desktop";
  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_TRUE(data);
  {
    std::ofstream entry(std::string(data) + "/applications/" + kEntry);
    entry << "[Desktop Entry]\nType=Application\nName=KeePassXC\nExec=" << fixture_program()
          << " --app-id=org.keepassxc.KeePassXC\nIcon=" << data << "/fixture-icon.png\n";
  }
  ASSERT_TRUE(eventually([&] { return x11().app_display_name(kEntry) == "KeePassXC"; }, 10s));

  // Nothing chosen: the built-in list names it, by name and with a picture.
  recorder::capture::thumbnail::ThumbnailTable table;
  const auto apps = recorder::masking::list_never_recorded_apps(x11(), table);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].bundle, kEntry);
  EXPECT_EQ(apps[0].name, "KeePassXC");
  EXPECT_TRUE(apps[0].icon);

  const std::vector<std::uint32_t> before = fixture_processes();
  ASSERT_TRUE(x11().launch_app_entry(kEntry));
  std::optional<platform::desktop::TopWindow> started;
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& w : x11().top_level_windows()) {
          if (w.class_name == kFixtureClass && w.visible && w.process_id != 0 &&
              std::find(before.begin(), before.end(), w.process_id) == before.end()) {
            started = w;
            return true;
          }
        }
        return false;
      },
      15s));
  recorder::capture::windows::DesktopWindowLookup lookup(x11());
  const auto centre_x = started->bounds.x + started->bounds.width / 2.0;
  const auto centre_y = started->bounds.y + started->bounds.height / 2.0;
  EXPECT_EQ(x11().window_app_id(started->id), kEntry);
  EXPECT_TRUE(recorder::settings::click_hits_never_recorded_window(lookup, centre_x, centre_y, started->process_id));
  EXPECT_TRUE(recorder::settings::click_hits_never_recorded_window(lookup, centre_x, centre_y, std::nullopt));
  // The fixture started as itself is recorded as ever.
  const auto own = listed(x11().top_level_windows(), fixture_->window("main"));
  ASSERT_TRUE(own);
  EXPECT_FALSE(recorder::settings::process_never_recorded(lookup, static_cast<std::uint32_t>(fixture_->pid())));
  EXPECT_FALSE(recorder::settings::window_app_never_recorded(lookup, own->id));
  end_process(started->process_id);
  std::filesystem::remove(std::string(data) + "/applications/" + kEntry);
}

TEST_F(NeverRecordOnX11, FocusBringsTheFixtureToTheFront) {
  GtkWidget* own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(own), 300, 200);
  const WindowId own_id = show_and_name(own);
  ASSERT_TRUE(x11().activate_window(own_id, Activation::forced));
  ASSERT_TRUE(eventually([&] { return x11().foreground_window() == own_id; }));
  const auto key = recorder::capture::windows::app_identity_of_process(x11(), static_cast<std::uint32_t>(fixture_->pid()));
  ASSERT_TRUE(key);
  recorder::masking::focus_app_window(x11(), *key);
  EXPECT_TRUE(eventually([&] {
    auto front = x11().foreground_window();
    return front && x11().window_process(*front) == static_cast<std::uint32_t>(fixture_->pid());
  }));
  gtk_widget_destroy(own);
}

TEST_F(NeverRecordOnX11, OpenStartsTheEntryButNotAScript) {
  const std::vector<std::uint32_t> before = fixture_processes();
  const auto marker = folder_ / "ran";
  const auto script = folder_ / "install.sh";
  std::ofstream(script) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  ::chmod(script.c_str(), 0755);
  recorder::masking::open_app(x11(), script.string());
  recorder::masking::open_app(x11(), kFixtureEntry);
  std::vector<std::uint32_t> started;
  EXPECT_TRUE(eventually(
      [&] {
        started.clear();
        for (auto pid : fixture_processes()) {
          if (std::find(before.begin(), before.end(), pid) == before.end()) started.push_back(pid);
        }
        return !started.empty();
      },
      15s));
  for (auto pid : started) end_process(pid);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace x11_wm_never_record_test
