#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "recorder/capture/windows/apps.hpp"
#include "recorder/capture/windows/thumbnails.hpp"
#include "recorder/settings/preferences.hpp"
#include "settings/fake_windows.hpp"
#include "settings/settings_fixture.hpp"
#include "testkit/testkit.hpp"

namespace recorder::capture::windows {
namespace apps_test {

namespace fs = std::filesystem;
using settings::NeverApp;
using settings::testing_support::FakeWindows;
using settings::testing_support::kId;

TEST(MatchApps, AsciiFoldingAgainstFullLowerCasing) {
  FakeWindows desk;
  desk.keys = {{1, "/opt/\xC3\x84rger/app"}, {2, "/opt/\xC3\xA4rger/APP"}, {3, "/usr/bin/Tool"}};
  const std::uint32_t processes[] = {9, 1, 2, 3};
  // ASCII folding leaves Ä and ä apart; full lower-casing joins them.
  EXPECT_EQ(window_matches_app(processes, "/opt/\xC3\xA4rger/app", desk), 2u);
  EXPECT_EQ(process_of_app_lowercase(processes, "/opt/\xC3\xA4rger/app", desk), 1u);
  EXPECT_EQ(window_matches_app(processes, "/USR/BIN/TOOL", desk), 3u);
  EXPECT_EQ(window_matches_app(processes, "/usr/bin/Too", desk), std::nullopt);
  EXPECT_EQ(process_of_app_lowercase(processes, "nothing", desk), std::nullopt);
}

TEST(FindRunningAppPath, FileNameIgnoringAsciiCaseAndTheFileMustExist) {
  testkit::TempFolder temp;
  const fs::path real = temp.path() / "KeePassXC";
  std::ofstream(real) << "x";
  FakeWindows desk;
  desk.keys = {{1, (temp.path() / "gone" / "keepassxc").string()}, {2, "/no/where/KEEPASSXC"}, {3, real.string()},
               {4, "keepassxc-not"}};
  const std::uint32_t processes[] = {1, 2, 4, 3};
  EXPECT_EQ(find_running_app_path(processes, "keepassxc", desk), real.string());
  EXPECT_EQ(find_running_app_path(processes, "keepass", desk), std::nullopt);
}

TEST(QueryVersionValue, FirstNonEmptyValueByTranslation) {
  platform::desktop::VersionBlock block;
  block.values["040704b0"] = {{"FileDescription", ""}, {"ProductName", "Rechner"}};
  block.values["040904B0"] = {{"FileDescription", "Calculator "}};
  const std::vector<std::string> codes = {"040704b0", "040904b0"};
  // An empty value moves on; values are kept untrimmed.
  EXPECT_EQ(query_version_value(codes, "FileDescription", block), "Calculator ");
  EXPECT_EQ(query_version_value(codes, "ProductName", block), "Rechner");
  EXPECT_EQ(query_version_value(codes, "ProductVersion", block), std::nullopt);
  EXPECT_EQ(query_version_value({}, "ProductName", block), std::nullopt);
}

class NeverAppsTest : public settings::testing_support::SettingsTest {};

TEST_F(NeverAppsTest, AnyProcessNeverRecorded) {
  FakeWindows desk;
  desk.keys = {{1, "/usr/bin/editor"}, {2, "/opt/KeePassXC.exe"}};
  EXPECT_TRUE(any_process_never_recorded({std::nullopt, 1u, 2u}, desk));
  EXPECT_FALSE(any_process_never_recorded({1u, 7u, std::nullopt}, desk));  // 7 has exited
  for (const NeverApp& app : settings::default_never_recorded_apps()) {
    settings::record_app_again_preference(kId, app.bundle);
  }
  desk.key_lookups = 0;
  EXPECT_FALSE(any_process_never_recorded({1u, 2u, 2u}, desk));
  EXPECT_EQ(desk.key_lookups, 0);
}

RgbaPicture tile(std::uint32_t w, std::uint32_t h) {
  return {std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 128), w, h};
}

TEST(AppPictures, NoKeyNoPictureCall) {
  FakeWindows desk;
  desk.keys = {{1, "/usr/bin/editor"}};
  std::vector<std::string> asked;
  ShellItemPicture picture_of = [&](std::string_view key) -> std::optional<RgbaPicture> {
    asked.emplace_back(key);
    return tile(2, 2);
  };
  const settings::WindowArea windows[] = {{1, 1u, 0, 0, 1, 1}, {2, 5u, 0, 0, 1, 1}, {3, std::nullopt, 0, 0, 1, 1}};
  auto pictures = app_pictures_of_windows(windows, desk, picture_of);
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_TRUE(pictures[0]);
  EXPECT_FALSE(pictures[1]);
  EXPECT_FALSE(pictures[2]);
  EXPECT_EQ(asked, (std::vector<std::string>{"/usr/bin/editor"}));
}

class VersionFolders : public ::testing::Test {
 protected:
  // Folders in the listed order; those marked hold the program.
  DirectoryReader folders(std::vector<std::pair<std::string, bool>> names) {
    std::vector<fs::path> paths;
    for (const auto& [name, holds] : names) {
      fs::path folder = temp.path() / std::to_string(made++) / name;
      fs::create_directories(folder);
      if (holds) std::ofstream(folder / "app.bin") << "x";
      paths.push_back(folder);
    }
    auto at = std::make_shared<std::size_t>(0);
    return [paths, at]() -> std::optional<fs::path> {
      if (*at >= paths.size()) return std::nullopt;
      return paths[(*at)++];
    };
  }
  std::string newest(std::vector<std::pair<std::string, bool>> names) {
    DirectoryReader next = folders(std::move(names));
    auto first = first_folder_with_file(next, "app.bin");
    if (!first) return "";
    return newest_folder_with_file(next, "app.bin", *first).filename().string();
  }
  testkit::TempFolder temp;
  int made = 0;
};

TEST_F(VersionFolders, NumbersNotTextAndTheLaterOnATie) {
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, bool>> folders;
    std::string chosen;
  };
  const Row rows[] = {
      {"numbers, not text", {{"app-2.0", true}, {"app-10.0", true}}, "app-10.0"},
      {"minor versions", {{"app-1.10.0", true}, {"app-1.9.2", true}}, "app-1.10.0"},
      {"a longer list wins over its prefix", {{"1.2.0", true}, {"1.2", true}}, "1.2.0"},
      {"equal numbers: the later entry", {{"release-1.2", true}, {"1.2", true}}, "1.2"},
      {"no digits lose to any number", {{"0", true}, {"current", true}}, "0"},
      {"a folder without the file is passed", {{"app-1", true}, {"app-9", false}}, "app-1"},
      {"the first folder holding it starts", {{"app-9", false}, {"app-3", true}}, "app-3"},
      {"none holds it", {{"app-9", false}}, ""},
      {"a number past 64 bits is left out", {{"v2", true}, {"v99999999999999999999", true}}, "v2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(newest(row.folders), row.chosen);
  }
}

TEST(ReadDirectory, ListsAFolderAndEndsQuietly) {
  testkit::TempFolder temp;
  fs::create_directories(temp.path() / "a");
  fs::create_directories(temp.path() / "b");
  DirectoryReader next = read_directory(temp.path());
  int seen = 0;
  while (next()) ++seen;
  EXPECT_EQ(seen, 2);
  EXPECT_FALSE(read_directory(temp.path() / "missing")());
}

TEST(AppIcons, RenderStoreReuseAndPrune) {
  const std::vector<AppListing> apps = {
      {"/usr/bin/keepassxc", "KeePassXC", "/usr/bin/keepassxc"},
      {"vault.desktop", "Vault", "vault.desktop"},
      {"Bitwarden.exe", "Bitwarden", std::nullopt},
      {"broken.desktop", "Broken", "broken.desktop"},
  };
  int renders = 0;
  ShellItemPicture picture_of = [&](std::string_view source) -> std::optional<RgbaPicture> {
    ++renders;
    if (source == "broken.desktop") return RgbaPicture{{}, 0, 0};  // no pixels
    return tile(16, 16);
  };
  auto pictures = render_app_icons(apps, {true, false, true, true}, picture_of);
  ASSERT_EQ(pictures.size(), 4u);
  EXPECT_TRUE(pictures[0] && pictures[0]->starts_with("RIFF"));
  EXPECT_FALSE(pictures[1]);  // not needed
  EXPECT_FALSE(pictures[2]);  // no source
  EXPECT_FALSE(pictures[3]);  // nothing to encode
  EXPECT_EQ(renders, 2);

  std::vector<ThumbnailEntry> table;
  table.push_back({"preview", "p", {ThumbnailKey::Kind::window_preview, 0, ""}});
  auto first = store_app_icons(table, apps, pictures);
  ASSERT_TRUE(first[0]);
  EXPECT_EQ(first[0]->rfind("http://razezuv.localhost/", 0), 0u);
  EXPECT_EQ(first[0]->size(), 25u + 32u);
  EXPECT_FALSE(first[1]);
  EXPECT_EQ(table.size(), 2u);

  // A second listing finds the icon by its tag and drops the new picture.
  auto again = store_app_icons(table, apps, std::vector<std::optional<std::string>>{"other", "vault", {}, {}});
  EXPECT_EQ(again[0], first[0]);
  EXPECT_TRUE(again[1]);
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table[1].picture, *pictures[0]);
  EXPECT_EQ(apps_without_thumbnail(std::vector<std::string>{"vault.desktop", "VAULT.DESKTOP", "Bitwarden.exe"}, table),
            (std::vector<bool>{false, true, true}));

  auto entries = never_recorded_entries(apps, again);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[2], (NeverRecordedEntry{"Bitwarden.exe", "Bitwarden", std::nullopt}));

  // Only the listed apps keep their icons; the preview has no tag and stays.
  prune_app_icons(table, std::span(entries).subspan(1, 1));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].id, "preview");
  EXPECT_EQ(table[1].key.identity, "vault.desktop");
  prune_app_icons(table, {});
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].id, "preview");
}

TEST(Thumbnails, RegisterCopiesPerAddress) {
  std::vector<ThumbnailEntry> table;
  const ThumbnailKey preview{ThumbnailKey::Kind::display_preview, 0, ""};
  auto addresses = register_preview_pictures(table, "webp", 2, preview);
  ASSERT_EQ(addresses.size(), 2u);
  EXPECT_NE(addresses[0], addresses[1]);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[1].picture, "webp");
  EXPECT_EQ(addresses[1], thumbnail_address(table[1].id));
  EXPECT_TRUE(register_preview_pictures(table, "webp", 0, preview).empty());

  const ThumbnailKey icon{ThumbnailKey::Kind::process_icon, 42, ""};
  auto some = register_thumbnails(table, std::vector<std::optional<std::string>>{"a", std::nullopt, "c"}, icon);
  ASSERT_EQ(some.size(), 3u);
  EXPECT_TRUE(some[0] && some[2]);
  EXPECT_FALSE(some[1]);
  EXPECT_EQ(table.size(), 4u);
  EXPECT_TRUE(table[3].key == icon);
  EXPECT_FALSE(table[3].key == (ThumbnailKey{ThumbnailKey::Kind::process_icon, 43, ""}));
  EXPECT_TRUE(preview == (ThumbnailKey{ThumbnailKey::Kind::display_preview, 9, "ignored"}));
}

}  // namespace apps_test
}  // namespace recorder::capture::windows
