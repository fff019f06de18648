// A control described at a click found again on the live X11 desktop, and
// the focus and value changes the typing thread follows, against the
// fixture app with its accessibility bridge on. Run by `e2e/run --wm
// --accessibility`: the window manager is what names the foreground
// window. XTest clicks and types as a user would.

#include <gtest/gtest.h>

#include <thread>

#include "harness.hpp"
#include "platform/x11/desktop.hpp"
#include "recorder/capture/element/accessibility.hpp"
#include "recorder/capture/element/locate.hpp"
#include "recorder/capture/element/value_watch.hpp"
#include "recorder/capture/element/workers.hpp"
#include "recorder/capture/windows/identity.hpp"
#include "x_client.hpp"

using namespace e2e::desktop;
using namespace recorder::capture::element;
using platform::desktop::Rect;
using recorder::capture::Box;

namespace {

constexpr std::uint64_t kGeneration = 5;

class RecordingGate final : public CaptureGate {
 public:
  std::uint64_t capture_generation() const override { return kGeneration; }
  bool capture_running() const override { return true; }
  bool guided_run_active() const override { return false; }
};

Box box_of(const Rect& r) { return Box{double(r.x), double(r.y), double(r.width), double(r.height)}; }

class ElementSearch : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(platform::desktop::install(platform::desktop::x11::make_x11_desktop()));
    set_capture_gate(std::make_shared<RecordingGate>());
    fixture_ = Fixture::start().release();
    ASSERT_NE(fixture_, nullptr);
    ASSERT_NE(fixture_->window("main"), 0u);
    ASSERT_TRUE(eventually(
        [] {
          auto found = at("tool-save");
          return found && found->facts && found->facts->label == "Save File";
        },
        15s));
  }
  static void TearDownTestSuite() {
    delete fixture_;
    fixture_ = nullptr;
    set_capture_gate(nullptr);
  }

  static std::optional<ElementLookup> at(const std::string& control) {
    auto where = fixture_->where(control);
    if (!where) return std::nullopt;
    return look_up_element(where->x + where->width / 2.0, where->y + where->height / 2.0, false, 0, kGeneration);
  }
  static void click(const std::string& control) {
    auto where = fixture_->where(control);
    ASSERT_TRUE(where) << control;
    e2e::XClient client;
    client.click(where->x + where->width / 2, where->y + where->height / 2);
    client.sync();
  }
  static std::string app_key() {
    auto key = recorder::capture::windows::app_identity_of_process(platform::desktop::get(), fixture_->pid());
    EXPECT_TRUE(key);
    return key.value_or("");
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

  static Fixture* fixture_;
};

Fixture* ElementSearch::fixture_ = nullptr;

TEST_F(ElementSearch, AClickedButtonIsFoundAgainWhereItIsAfterTheWindowMoved) {
  click("tool-save");
  std::optional<ElementLookup> described;
  ASSERT_TRUE(eventually([&] {
    described = at("tool-save");
    return described && described->facts && described->facts->bounds;
  }));
  const ElementFacts& facts = *described->facts;
  LocateStep step;
  step.app_key = app_key();
  step.place = facts.placement;
  step.primary = target_matcher_from_step(facts.role, facts.raw_identifier, facts.label);
  ASSERT_TRUE(step.primary);
  step.remembered = RememberedTarget{{facts.sibling_fingerprints, facts.title_label, facts.near_fingerprint},
                                     facts.shown_label.value_or(""),
                                     AxSize{facts.bounds->width, facts.bounds->height}};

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
}

TEST_F(ElementSearch, AnItemOfADroppedDownMenuBarMenuIsFoundWithThePointerAway) {
  click("menu-file");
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

TEST_F(ElementSearch, AClickIntoTheEntryAndTypingGiveAFocusChangeThenValueChanges) {
  auto watch = spawn_values_thread();
  ASSERT_TRUE(watch);
  click("name-entry");
  std::optional<platform::desktop::Element> focused;
  ASSERT_TRUE(eventually([&] {
    for (auto& event : take_values_results(*watch, 250ms)) {
      if (event.kind == ValueEventKind::focus_change) focused = std::get<platform::desktop::Element>(event.source);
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

}  // namespace
