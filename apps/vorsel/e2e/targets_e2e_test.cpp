// The target commands of the real program on the GTK shell and the X11
// desktop under Xvfb, with two monitors set through RandR and the fixture
// app on screen: the Home page's list holds the fixture once, by its main
// window and not its palette; the chooser shows both displays' previews,
// loaded from their thumbnail addresses and decoded at their fitted sizes;
// a pick of the fixture's window gives the current target its title and
// is remembered in target.json. The run is a process of its own, as a
// start is once per process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <string>

#include "harness.hpp"
#include "json/parse.hpp"
#include "page_call.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/session/windows/home_panel.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"
#include "x_client.hpp"

using platform::shell::Shell;
using recorder::dispatch::AppHandle;

namespace targets_e2e_test {

using vorsel::e2e::file_text;

constexpr const char* kStep = "VORSEL_TARGETS_RUN";

// What a page call answered, as JSON; null when it answered no JSON.
json::Value json_answer_of(const vorsel::e2e::PageCall& call) {
  auto text = json::parse_tree(call.result());
  if (!text.ok() || !text->is_string()) return json::Value();
  auto tree = json::parse_tree(text->get<std::string>());
  return tree.ok() ? *tree : json::Value();
}

json::Value parsed(const std::string& text) {
  auto tree = json::parse_tree(text);
  return tree.ok() ? *tree : json::Value();
}

// The chooser's display pictures once every one has loaded or failed: each
// with its place (tile or card), address and decoded size.
constexpr const char* kDisplayPictures = R"JS(
  if (!document.querySelector('.qm-chooser')) document.querySelector('.qm-home__target').click();
  const pictures = [...document.querySelectorAll('.qm-chooser__tile img, .qm-chooser__picture img')];
  if (pictures.length < 4 || pictures.some((p) => !p.complete)) return null;
  return pictures.map((p) => ({ tile: p.parentElement.classList.contains('qm-chooser__tile'),
                                src: p.getAttribute('src'), width: p.naturalWidth, height: p.naturalHeight }));
)JS";

// The run itself; skipped when run alone.
TEST(TargetsEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of TargetsEndToEnd.TheListThePreviewsAndAPickOfTheFixture";
  // Two monitors side by side: 800 × 800 fits the preview box at 160 × 160,
  // 480 × 800 at 96 × 160.
  e2e::XClient screen;
  ASSERT_TRUE(screen.connected());
  screen.set_monitors({{"LEFT", 0, 0, 800, 800, false, true}, {"RIGHT", 800, 0, 480, 800, true, false}});
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  const AppHandle app{&shell};

  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  std::unique_ptr<e2e::desktop::Fixture> fixture;
  platform::desktop::WindowId main = 0, palette = 0;
  std::optional<vorsel::e2e::PageCall> choose;
  vorsel::e2e::PageCall listed("home", "recording_targets");
  vorsel::e2e::PageCall current("home", "current_target");
  std::string pictures;
  vorsel::e2e::PageSteps steps;
  steps.native("set-up made the Home panel", [&] { return shell.has_window("home"); });
  steps.native("the fixture app is started", [&] {
    fixture = e2e::desktop::Fixture::start();
    return fixture != nullptr;
  });
  steps.native("its main window and palette are mapped", [&] {
    if (!main) main = fixture->window("main", std::chrono::milliseconds(20));
    if (!palette) palette = fixture->window("palette", std::chrono::milliseconds(20));
    return main && palette;
  });
  steps.native("the Home panel is shown", [&] {
    recorder::windows::show_home_window(app);
    return true;
  });
  steps.native("the Home page lists what can be recorded", [&] { return listed.answered(shell); });
  steps.in_page("the chooser shows both displays' previews", "home", kDisplayPictures, [&](const std::string& a) {
    pictures = a;
    return parsed(a).is_array();
  });
  steps.native("the Home page picks the fixture's window", [&] {
    if (!choose) {
      choose.emplace("home", "choose_target",
                     R"({"pick": {"kind": "window", "window": )" + std::to_string(main) + "}}");
    }
    return choose->answered(shell);
  });
  steps.native("the Home page reads the target", [&] { return current.answered(shell); });
  steps.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(fixture);
  const auto pid = static_cast<std::int64_t>(fixture->pid());

  // The fixture once among the apps, by its main window only.
  const auto list = json_answer_of(listed);
  int apps = 0, windows = 0;
  for (const auto& a : list["apps"]) apps += a.value("pid", std::int64_t{0}) == pid;
  for (const auto& w : list["windows"]) {
    if (w.value("pid", std::int64_t{0}) != pid) continue;
    ++windows;
    EXPECT_EQ(w.value("id", std::uint64_t{0}), main) << list.dump();
    EXPECT_EQ(w.value("title", ""), "Fixture") << list.dump();
  }
  EXPECT_EQ(apps, 1) << list.dump();
  EXPECT_EQ(windows, 1) << list.dump() << " (palette " << palette << ")";
  EXPECT_EQ(list["displays"].size(), 2u) << list.dump();

  // A tile and a card for each display, each from an address of its own,
  // decoded at the display's fitted size.
  const auto shown = parsed(pictures);
  ASSERT_EQ(shown.size(), 4u) << pictures;
  std::set<std::string> addresses;
  std::multiset<std::pair<int, int>> sizes;
  for (const auto& p : shown) {
    const std::string src = p.value("src", "");
    EXPECT_TRUE(src.starts_with("http://razezuv.localhost/")) << pictures;
    addresses.insert(src);
    sizes.insert({p.value("width", 0), p.value("height", 0)});
  }
  EXPECT_EQ(addresses.size(), 4u) << pictures;
  EXPECT_EQ(sizes, (std::multiset<std::pair<int, int>>{{96, 160}, {96, 160}, {160, 160}, {160, 160}})) << pictures;

  // The pick is in force and remembered.
  EXPECT_EQ(json_answer_of(*choose).value("kind", ""), "window") << choose->result();
  const auto target = json_answer_of(current);
  EXPECT_EQ(target.value("kind", ""), "window") << current.result();
  EXPECT_EQ(target.value("name", ""), "Fixture") << current.result();
  auto folder = recorder::storage::app_data_dir();
  ASSERT_TRUE(folder);
  const auto remembered = parsed(file_text(*folder / "target.json"));
  EXPECT_EQ(remembered.value("kind", ""), "window") << remembered.dump();
  EXPECT_TRUE(fixture->quit());
}

TEST(TargetsEndToEnd, TheListThePreviewsAndAPickOfTheFixture) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("TargetsEndToEnd.OneRun", kStep, "targets"), 0);
}

}  // namespace targets_e2e_test
