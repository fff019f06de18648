// The app entries of a presented guide: one icon lookup per key, and keys
// that only ever reach the desktop's icon call.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "capture/fake_desktop.hpp"
#include "vorsel/files/import.hpp"

namespace step_app_test {

namespace desk = platform::desktop;
namespace storage = recorder::storage;
using vorsel::files::AppAddresses;
using vorsel::files::collect_step_app;
using vorsel::files::GuideApp;

// Counts every icon asked for, and every call that could open a file or
// start a program with a key.
class CountingDesktop : public recorder::capture::testing::FakeDesktop {
 public:
  std::map<std::string, desk::IconBitmap> icons;
  mutable std::map<std::string, int> icon_calls;
  mutable int file_calls = 0;

  std::optional<desk::IconBitmap> app_icon(std::string_view identity, std::uint32_t) const override {
    ++icon_calls[std::string(identity)];
    auto found = icons.find(std::string(identity));
    if (found == icons.end()) return std::nullopt;
    return found->second;
  }
  std::optional<desk::VersionBlock> version_block(const std::string&) const override {
    ++file_calls;
    return std::nullopt;
  }
  std::optional<desk::DesktopEntry> read_desktop_entry(const std::string&) const override {
    ++file_calls;
    return std::nullopt;
  }
  platform::Status launch_app_entry(std::string_view) override {
    ++file_calls;
    return platform::Error{"no"};
  }
  platform::Status launch_program(const std::string&) override {
    ++file_calls;
    return platform::Error{"no"};
  }
  std::optional<std::string> registered_program(std::string_view) const override {
    ++file_calls;
    return std::nullopt;
  }
};

desk::IconBitmap red_square() {
  desk::IconBitmap bitmap{16, 16, {}};
  for (int i = 0; i < 16 * 16; ++i) bitmap.bgra.insert(bitmap.bgra.end(), {0, 0, 255, 255});
  return bitmap;
}

storage::DraftStep step_in(std::uint64_t seq, std::optional<std::string> key, std::optional<std::string> name) {
  storage::DraftStep step;
  step.seq = seq;
  step.wording.appKey = std::move(key);
  step.wording.appName = std::move(name);
  return step;
}

TEST(CollectStepApp, OneLookupAndOneAddressPerKey) {
  CountingDesktop desktop;
  desktop.icons["org.example.Editor.desktop"] = red_square();
  AppAddresses addresses;
  storage::IconTable icons;

  auto first = collect_step_app(desktop, addresses, icons, step_in(3, "org.example.Editor.desktop", "Editor"));
  auto second = collect_step_app(desktop, addresses, icons, step_in(7, "org.example.Editor.desktop", "Editor"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->seq, 3u);
  EXPECT_EQ(second->seq, 7u);
  EXPECT_EQ(first->key, "org.example.Editor.desktop");
  EXPECT_EQ(first->name, "Editor");
  ASSERT_TRUE(first->icon);
  EXPECT_EQ(first->icon, second->icon);
  EXPECT_EQ(desktop.icon_calls["org.example.Editor.desktop"], 1);

  // The address is the scheme's, under the id the icon was entered with.
  ASSERT_EQ(icons.size(), 1u);
  const auto& [id, webp] = *icons.begin();
  EXPECT_EQ(*first->icon, "http://qmlib.localhost/" + id);
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(webp.substr(0, 4), "RIFF");
}

TEST(CollectStepApp, AnAppWithoutIconIsListedOnceAskedAndEntersNothing) {
  CountingDesktop desktop;
  AppAddresses addresses;
  storage::IconTable icons;
  auto first = collect_step_app(desktop, addresses, icons, step_in(0, "gone.desktop", "Gone"));
  auto second = collect_step_app(desktop, addresses, icons, step_in(1, "gone.desktop", "Gone"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->icon, std::nullopt);
  EXPECT_EQ(second->icon, std::nullopt);
  EXPECT_EQ(desktop.icon_calls["gone.desktop"], 1);
  EXPECT_TRUE(icons.empty());
}

TEST(CollectStepApp, NoAppNameGivesNoEntry) {
  CountingDesktop desktop;
  AppAddresses addresses;
  storage::IconTable icons;
  EXPECT_EQ(collect_step_app(desktop, addresses, icons, step_in(0, "editor.desktop", std::nullopt)), std::nullopt);
  EXPECT_EQ(collect_step_app(desktop, addresses, icons, step_in(1, "editor.desktop", "   ")), std::nullopt);
  EXPECT_TRUE(desktop.icon_calls.empty());
  EXPECT_TRUE(addresses.empty());
}

TEST(CollectStepApp, RemoteLookingKeysOnlyReachTheIconCall) {
  CountingDesktop desktop;
  AppAddresses addresses;
  storage::IconTable icons;
  for (const char* key : {"/net/host/app", "smb://host/app"}) {
    auto entry = collect_step_app(desktop, addresses, icons, step_in(0, key, "App"));
    ASSERT_TRUE(entry) << key;
    EXPECT_EQ(entry->key, key);
    EXPECT_EQ(desktop.icon_calls[key], 1) << key;
  }
  EXPECT_EQ(desktop.file_calls, 0);
}

}  // namespace step_app_test
