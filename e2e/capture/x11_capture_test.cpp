// The recorder's questions about displays, windows and apps answered on the
// X11 desktop: two monitors set through RandR at one scale, and the
// fixture's main window, palette and dialog beside a window of the test's
// own process.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>

#include "harness.hpp"
#include "recorder/capture/displays/displays.hpp"
#include "recorder/capture/windows/identity.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "x_client.hpp"

namespace displays = recorder::capture::displays;
namespace windows = recorder::capture::windows;
using platform::desktop::TopWindow;
using platform::desktop::WindowId;

namespace x11_capture_test {

using namespace e2e::desktop;

constexpr double kScale = 1.5;

platform::desktop::Point centre(const platform::desktop::Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

const windows::WindowEntry* entry_of(const std::vector<windows::WindowEntry>& list, WindowId id) {
  for (const auto& e : list) {
    if (e.handle == id) return &e;
  }
  return nullptr;
}

// The frame in points on the two monitors side by side, each 640 pixels
// wide.
recorder::capture::Box in_points(const platform::desktop::Rect& r) {
  const double origin = r.x >= 640 ? 640 : 0;
  return {(r.x - origin) / kScale + origin, r.y / kScale, r.width / kScale, r.height / kScale};
}

TEST(X11Capture, DisplaysAreTheMonitorsInPointsNamedByNumber) {
  e2e::XClient client;
  ASSERT_TRUE(client.connected());
  client.set_monitors({{"LEFT", 0, 0, 640, 800, false, true}, {"RIGHT", 640, 0, 640, 800, true, false}});
  client.set_resources("Xft.dpi:\t144\n");

  auto summaries = displays::list_display_summaries(x11());
  ASSERT_EQ(summaries.size(), 2u);
  // Xvfb gives no EDID: the monitors' names are their identities.
  EXPECT_EQ(summaries[0].identity, "LEFT");
  EXPECT_EQ(summaries[1].identity, "RIGHT");
  EXPECT_EQ(summaries[1].logical, (recorder::capture::Box{640, 0, 640 / kScale, 800 / kScale}));
  EXPECT_EQ(summaries[1].physical, (recorder::capture::Box{640, 0, 640, 800}));
  EXPECT_EQ(displays::name_display_summaries(summaries), (std::vector<std::string>{"Display 1", "Display 2"}));
  EXPECT_EQ(displays::display_presence(x11(), displays::display_key("RIGHT")), displays::Presence::present);
  EXPECT_EQ(displays::display_presence(x11(), displays::display_key("GONE")), displays::Presence::absent);
  EXPECT_EQ(displays::display_bounds_by_key(x11(), displays::display_key("LEFT")),
            (recorder::capture::Box{0, 0, 640 / kScale, 800 / kScale}));
  EXPECT_EQ(displays::list_monitors(x11()).size(), 2u);

  client.set_resources("");
  client.set_monitors({});
  EXPECT_EQ(displays::list_displays(x11()).size(), 1u);
}

TEST(X11Capture, TheFixturesWindowsAndAppSeenThroughTheRecordersQuestions) {
  auto fixture = Fixture::start();
  ASSERT_TRUE(fixture);
  const WindowId main = fixture->window("main");
  const WindowId palette = fixture->window("palette");
  ASSERT_NE(main, 0u);
  ASSERT_NE(palette, 0u);
  const auto pid = static_cast<std::uint32_t>(fixture->pid());

  GtkWidget* own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(own), "Test's own window");
  gtk_window_move(GTK_WINDOW(own), 900, 50);
  gtk_window_set_default_size(GTK_WINDOW(own), 200, 100);
  const WindowId own_id = show_and_name(own);

  e2e::XClient client;
  auto dialog_button = fixture->where("dialog-later");
  ASSERT_TRUE(dialog_button);
  client.click(centre(*dialog_button).x, centre(*dialog_button).y);
  const WindowId dialog = fixture->next_window("dialog");
  ASSERT_NE(dialog, 0u);

  client.set_monitors({{"LEFT", 0, 0, 640, 800, false, true}, {"RIGHT", 640, 0, 640, 800, true, false}});
  client.set_resources("Xft.dpi:\t144\n");

  std::vector<windows::WindowEntry> list;
  ASSERT_TRUE(eventually([&] {
    list = windows::list_visible_windows(x11());
    return entry_of(list, main) && entry_of(list, palette) && entry_of(list, dialog);
  }));
  EXPECT_EQ(entry_of(list, own_id), nullptr);
  for (const TopWindow& w : x11().top_level_windows()) {
    const auto* e = entry_of(list, w.id);
    if (!e || (w.id != main && w.id != palette && w.id != dialog)) continue;
    EXPECT_EQ(e->frame, in_points(w.bounds)) << w.id;
    EXPECT_EQ(e->process_id, pid);
    EXPECT_EQ(e->window_id, static_cast<std::uint32_t>(w.id));
  }
  EXPECT_TRUE(entry_of(list, palette)->floating);
  EXPECT_FALSE(entry_of(list, main)->floating);
  auto areas = windows::window_areas_of(list);
  const auto area_of = [&](WindowId id) {
    for (const auto& a : areas) {
      if (a.window == id) return a;
    }
    return recorder::settings::WindowArea{};
  };
  EXPECT_TRUE(windows::belongs_to_recorded_window(area_of(main), area_of(palette)));

  const std::string program = std::filesystem::canonical(fixture_program()).string();
  EXPECT_EQ(windows::app_identity_of_process(x11(), pid), program);
  EXPECT_EQ(windows::describe_process_app(x11(), pid), kFixtureName);
  EXPECT_EQ(windows::window_app_id(x11(), main), kFixtureEntry);
  EXPECT_EQ(windows::find_app_by_key(x11(), program), pid);
  EXPECT_EQ(windows::find_app_window(x11(), program), pid);
  EXPECT_FALSE(windows::process_is_elevated_above_us(x11(), pid));
  auto running = windows::app_of_running_process(x11(), static_cast<std::int32_t>(pid));
  ASSERT_TRUE(running);
  EXPECT_EQ(running->name, kFixtureName);
  EXPECT_EQ(running->key, program);
  EXPECT_TRUE(running->has_app_window);

  auto facts = windows::window_class_facts(x11(), dialog);
  EXPECT_EQ(facts.class_name, "#32770");
  EXPECT_TRUE(facts.has_owner);
  EXPECT_EQ(windows::classify_opened_window(facts, dialog, {}), windows::WindowKind::dialog);
  EXPECT_EQ(windows::window_class_facts(x11(), palette).extended_style & windows::kToolWindowStyle,
            windows::kToolWindowStyle);

  // The top-level window under a point is the fixture's, and no menu of
  // ours lies there.
  const auto* m = entry_of(list, main);
  auto under = x11().window_from_point(centre(*dialog_button));
  ASSERT_TRUE(under);
  EXPECT_EQ(x11().window_root(*under), main);
  EXPECT_FALSE(displays::own_menu_at_logical_point(x11(), m->frame.x + 5, m->frame.y + 5));

  client.set_resources("");
  client.set_monitors({});
  gtk_widget_destroy(own);
  EXPECT_TRUE(fixture->quit());
}

}  // namespace x11_capture_test
