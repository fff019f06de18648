// A control described at a click found again on the live X11 desktop, and
// the focus and value changes the typing thread follows, against the
// fixture app with its accessibility bridge on. Run by `e2e/run --wm
// --accessibility`: the window manager is what names the foreground
// window. XTest clicks and types as a user would.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <thread>

#include "element_suite.hpp"
#include "harness.hpp"
#include "platform/x11/desktop.hpp"
#include "recorder/capture/element/accessibility.hpp"
#include "recorder/capture/element/locate.hpp"
#include "recorder/capture/element/value_watch.hpp"
#include "recorder/capture/element/workers.hpp"
#include "recorder/capture/windows/identity.hpp"
#include "x_client.hpp"

using platform::desktop::Rect;
using recorder::capture::Box;

namespace element_search_test {

using namespace e2e::desktop;
using namespace recorder::capture::element;

constexpr std::uint64_t kGeneration = kElementGeneration;

Box box_of(const Rect& r) { return Box{double(r.x), double(r.y), double(r.width), double(r.height)}; }

class ElementSearch : public ElementSuite {
 protected:
  static std::string app_key() {
    auto key = recorder::capture::windows::app_identity_of_process(platform::desktop::get(), fixture_->pid());
    EXPECT_TRUE(key);
    return key.value_or("");
  }
  // The step a recording keeps of the control described at a click.
  static LocateStep step_of(const ElementFacts& facts) {
    LocateStep step;
    step.app_key = app_key();
    step.place = facts.placement;
    step.primary = target_matcher_from_step(facts.role, facts.raw_identifier, facts.label);
    step.remembered = RememberedTarget{{facts.sibling_fingerprints, facts.title_label, facts.near_fingerprint},
                                       facts.shown_label.value_or(""),
                                       AxSize{facts.bounds->width, facts.bounds->height}};
    return step;
  }
  // As a guided run asks: 0.3 s each time, sleeping for a wait it is told.
  static LocatedControl locate(const LocateStep& step) {
    LocatedControl located;
    eventually([&] {
      located = locate_recorded_control(step, {}, lookup_now() + 300ms);
      if (located.code == kLocatedWait && located.wait) {
        std::this_thread::sleep_for(std::chrono::ceil<std::chrono::milliseconds>(*located.wait));
      }
      return is_located(located.code);
    });
    return located;
  }

};

TEST_F(ElementSearch, AClickedButtonIsFoundAgainWhereItIsAfterTheWindowMoved) {
  click("tool-save");
  std::optional<ElementLookup> described;
  ASSERT_TRUE(eventually([&] {
    described = at("tool-save");
    return described && described->facts && described->facts->bounds;
  }));
  const ElementFacts& facts = *described->facts;
  LocateStep step = step_of(facts);
  ASSERT_TRUE(step.primary);

  LocatedControl located = locate(step);
  ASSERT_TRUE(is_located(located.code)) << int(located.code);
  EXPECT_EQ(located.process, std::uint32_t(fixture_->pid()));
  EXPECT_EQ(located.frame, *facts.bounds);

  auto before = fixture_->where("tool-save");
  ASSERT_TRUE(before);
  ASSERT_TRUE(fixture_->command("move 300 220"));
  std::optional<Rect> after;
  ASSERT_TRUE(eventually([&] { return (after = fixture_->where("tool-save")) && after->x != before->x; }));
  ASSERT_TRUE(eventually([&] {
    located = locate(step);
    return is_located(located.code) && located.frame == box_of(*after);
  }));
  EXPECT_EQ(located.frame, box_of(*after));
  ASSERT_TRUE(fixture_->command("move 100 80"));
  EXPECT_TRUE(eventually([&] { return (after = fixture_->where("tool-save")) && after->x == before->x; }));
}

// Rows of a tree view are no widgets of their own: the bridge makes an
// object for each cell as it is asked. A row the user clicked is found
// again by what the click kept of it, and what lies under the found
// frame's middle is the same row.
TEST_F(ElementSearch, AClickedRowOfATreeViewIsFoundAgain) {
  ASSERT_TRUE(fixture_->command("list show"));
  ASSERT_NE(fixture_->window("list"), 0u);
  // Clicked on the row's words, and in the indent before a child row's
  // words, where the row is no cell's own place.
  struct Case {
    std::string text;
    bool indent;
  };
  for (const auto& [text, indent] : {Case{"Builder", false}, Case{"Fishbox", false}, Case{"Выбор цвета", false},
                                     Case{"Themes", true}}) {
    SCOPED_TRACE(text);
    std::optional<ElementLookup> described;
    ASSERT_TRUE(eventually([&] {
      auto row = fixture_->where("row:" + text);
      if (!row) return false;
      const double x = indent ? row->x + 6 : row->x + row->width / 2.0, y = row->y + row->height / 2.0;
      e2e::XClient client;
      client.click(int(x), int(y));
      client.sync();
      described = look_up_element(x, y, false, 0, kGeneration);
      return described && described->facts && described->facts->bounds;
    }));
    const ElementFacts& facts = *described->facts;
    EXPECT_EQ(facts.role, "AXRow");
    EXPECT_EQ(facts.label, text);
    LocateStep step = step_of(facts);
    ASSERT_TRUE(step.primary);
    // Another row is clicked first, so that the one looked for is not the
    // selected one.
    click("row:Assistant");
    LocatedControl located = locate(step);
    ASSERT_TRUE(is_located(located.code)) << int(located.code);
    EXPECT_EQ(located.process, std::uint32_t(fixture_->pid()));
    // The row's cell or the words in it: the same row.
    const double middle = located.frame.y + located.frame.height / 2;
    EXPECT_GT(middle, facts.bounds->y);
    EXPECT_LT(middle, facts.bounds->y + facts.bounds->height);
    EXPECT_LT(located.frame.x, facts.bounds->x + facts.bounds->width);
    EXPECT_GT(located.frame.x + located.frame.width, facts.bounds->x);
  }
  // A row the list no longer has is answered as missing, within the time
  // a guided run gives one look.
  LocateStep gone;
  gone.app_key = app_key();
  gone.primary = ByLabel{"AXRow", "colour chooser"};
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(locate_recorded_control(gone, {}, lookup_now() + 2s).code, kLocatedNothing);
  std::cout << "a missing row answered in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()
            << " ms\n";

  // Looked for in looks shorter than one walk of the list takes, a row's
  // look goes on from where the last stopped and answers as one long look
  // does. Looks whose time is up as they begin take one node each.
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  for (const std::string label : {"Color Chooser", "colour chooser"}) {
    LocateStep step;
    step.app_key = app_key();
    step.primary = ByLabel{"AXRow", label};
    const auto began = Clock::now();
    const LocatedControl whole = locate_recorded_control(step, {}, lookup_now() + 5s);
    const double whole_ms = ms(Clock::now() - began);
    for (const auto slice : {0ms, 50ms}) {
      SCOPED_TRACE(label + " in looks of " + std::to_string(slice.count()) + " ms");
      LookProgress progress;
      LocatedControl located;
      int looks = 0;
      double all = 0, longest = 0;
      do {
        const auto start = Clock::now();
        located = locate_recorded_control(step, {}, lookup_now() + slice, &progress);
        const double took = ms(Clock::now() - start);
        all += took;
        longest = std::max(longest, took);
      } while (located.unfinished && ++looks < 1000);
      EXPECT_FALSE(located.unfinished);
      EXPECT_EQ(located.code, whole.code);
      EXPECT_EQ(located.frame, whole.frame);
      if (slice == 0ms) {
        EXPECT_GT(looks, 1);
      }
      std::cout << "row \"" << label << "\": one look " << whole_ms << " ms; in looks of " << slice.count()
                << " ms: " << looks + 1 << " looks, " << all << " ms in all, the longest " << longest << " ms\n";
    }
  }
  EXPECT_TRUE(fixture_->command("list hide"));
}

TEST_F(ElementSearch, AClickIntoTheEntryAndTypingGiveAFocusChangeThenValueChanges) {
  auto watch = spawn_values_thread();
  ASSERT_TRUE(watch);
  click("name-entry");
  // The focus may pass through the window on its way to the entry.
  std::optional<platform::desktop::Element> focused;
  auto is_entry = [&](const platform::desktop::Element& e) {
    auto id = watch->automation->read(e, platform::desktop::Property::automation_id, platform::desktop::Form::current);
    const auto* text = id ? std::get_if<std::string>(&*id) : nullptr;
    return text && *text == "name-entry";
  };
  ASSERT_TRUE(eventually([&] {
    for (auto& event : take_values_results(*watch, 250ms)) {
      if (event.kind != ValueEventKind::focus_change) continue;
      const auto& e = std::get<platform::desktop::Element>(event.source);
      if (is_entry(e)) focused = e;
    }
    return focused.has_value();
  }, 10s));
  auto element = read_runtime_id(*watch->automation, *focused);
  ASSERT_TRUE(element);
  watch_element_events(*watch, element);
  EXPECT_TRUE(watch->watched);

  e2e::XClient client;
  client.type_text("Ada");
  client.sync();
  std::size_t text_changes = 0, window_changes = 0;
  eventually([&] {
    for (auto& event : take_values_results(*watch, 250ms)) {
      if (event.kind != ValueEventKind::value_change) continue;
      if (std::holds_alternative<platform::desktop::Element>(event.source)) {
        ++text_changes;
      } else {
        ++window_changes;
      }
    }
    return text_changes > 0 && window_changes > 0;
  }, 10s);
  EXPECT_GT(text_changes, 0u);
  EXPECT_GT(window_changes, 0u);
}

TEST_F(ElementSearch, AnItemOfADroppedDownMenuBarMenuIsFoundWithThePointerAway) {
  // A click that comes while the app is still busy may not open the menu:
  // click again until the menu bar shows it dropped down.
  auto root = AutomationRoot::build(platform::desktop::get());
  ASSERT_TRUE(root);
  auto dropped = [&] { return !open_menus_of_app(*root, fixture_->pid(), std::nullopt, {}).empty(); };
  ASSERT_TRUE(eventually(
      [&] {
        click("menu-file");
        return eventually(dropped, 1s);
      },
      10s));
  e2e::XClient client;
  client.move_pointer(5, 5);
  client.sync();

  LocateStep step;
  step.app_key = app_key();
  step.place = kPlacementMenu;
  step.primary = ByLabel{"AXMenuItem", "recent"};
  LocatedControl located = locate(step);
  EXPECT_TRUE(is_located(located.code)) << int(located.code);
  EXPECT_FALSE(located.open_menus.empty());
  ASSERT_TRUE(located.element);
  // What lies under the middle of the frame found is the item itself.
  std::optional<ElementLookup> item;
  EXPECT_TRUE(eventually([&] {
    item = look_up_element(located.frame.x + located.frame.width / 2, located.frame.y + located.frame.height / 2,
                           false, 0, kGeneration);
    return item && item->facts && item->facts->label == "Recent";
  }));
  if (item && item->facts && item->facts->bounds) {
    EXPECT_EQ(*item->facts->bounds, located.frame);
  }

  for (int i = 0; i < 2; ++i) {
    client.key("Escape", true);
    client.key("Escape", false);
  }
  client.sync();
}

}  // namespace element_search_test
