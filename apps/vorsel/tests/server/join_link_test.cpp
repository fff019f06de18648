// The join link the program was opened with: the slot the Settings page
// takes it from, the event that tells Settings alone, and a later launch
// that hands a link over.

#include "vorsel/server/join_link.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "json/print.hpp"
#include "recorder/settings/service.hpp"
#include "server_support.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/launch.hpp"

namespace vorsel::server {
namespace join_link_test {

using recorder::dispatch::AppHandle;

const std::string kWithCode = "quellmark-vorsel://join?address=lab.example&code=ABCDEFGHJKMN";
const std::string kWithoutCode = "quellmark-vorsel://join?address=10.1.2.3:9000";

struct Settings final : recorder::settings::Service {
  std::set<std::string, std::less<>> sections{"general", "library"};
  mutable std::mutex mutex;
  std::vector<std::string> calls;
  bool find_settings_section(std::string_view name) const override { return sections.count(name) != 0; }
  void open_settings_at(AppHandle, const std::string& section) override { add("open_settings_at " + section); }
  void show_settings_window(AppHandle) override { add("show_settings_window"); }
  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex);
    return calls;
  }
};

class JoinLinkSlot : public ::testing::Test {
 protected:
  testkit::LoopThread loop;
  Settings settings;

  void SetUp() override {
    (void)take_opened_join_link();
    server_support::open_windows(loop, {"settings", "library"});
  }
  AppHandle app() { return AppHandle{&loop.shell()}; }
  std::string taken() {
    auto link = take_opened_join_link();
    return link ? json::message_text(*link) : "null";
  }
  std::size_t join_link_events(const std::string& window) {
    std::size_t n = 0;
    for (const auto& e : loop.shell().events(window)) n += e.event == "settings://join-link";
    return n;
  }
};

TEST_F(JoinLinkSlot, KeepsTheLastLinkUntilItIsTaken) {
  open_join_link(app(), kWithoutCode, &settings);
  open_join_link(app(), kWithCode, &settings);
  EXPECT_EQ(taken(), R"({"address":"lab.example:7443","code":"ABCD-EFGH-JKMN"})");
  EXPECT_EQ(taken(), "null");
  open_join_link(app(), kWithoutCode, &settings);
  EXPECT_EQ(taken(), R"({"address":"10.1.2.3:9000","code":null})");
  EXPECT_TRUE(testkit::wait_until([&] { return join_link_events("settings") == 3; })) << "one event per link";
}

TEST_F(JoinLinkSlot, BringsUpSettingsAtTheLibraryAndTellsSettingsAlone) {
  open_join_link(app(), kWithCode, &settings);
  ASSERT_TRUE(testkit::wait_until([&] { return join_link_events("settings") == 1; }));
  EXPECT_EQ(join_link_events("library"), 0u);
  EXPECT_EQ(settings.seen(), (std::vector<std::string>{"open_settings_at library"}));

  // Without a library section Settings only comes up.
  settings.sections.erase("library");
  open_join_link(app(), kWithCode, &settings);
  ASSERT_TRUE(testkit::wait_until([&] { return join_link_events("settings") == 2; }));
  EXPECT_EQ(settings.seen().back(), "show_settings_window");
}

TEST_F(JoinLinkSlot, ALaterLaunchHandsItsLinkOver) {
  launch::Owners owners;
  owners.is_join_link = is_join_link;
  owners.open_join_link = [this](AppHandle a, const std::string& link) { open_join_link(a, link, &settings); };
  launch::Launches launches(std::move(owners));
  launches.after_setup(app());
  // Not a join link: neither handled nor held.
  EXPECT_FALSE(launches.second_launch(app(), {"/usr/bin/quellmark-vorsel", "quellmark-vorsel://join?code=1"}, "/"));
  EXPECT_EQ(taken(), "null");
  EXPECT_TRUE(launches.second_launch(app(), {"/usr/bin/quellmark-vorsel", kWithCode}, "/"));
  EXPECT_EQ(settings.seen(), (std::vector<std::string>{"open_settings_at library"}));
  EXPECT_EQ(taken(), R"({"address":"lab.example:7443","code":"ABCD-EFGH-JKMN"})");
  EXPECT_TRUE(testkit::wait_until([&] { return join_link_events("settings") == 1; }));
}

}  // namespace join_link_test
}  // namespace vorsel::server
