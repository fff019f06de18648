// The program's own windows kept out of its grabs, and the value-change
// hook, on the real X11 desktop with the fixture app: a GTK shell window of
// this process over the fixture, the guard made and released as the
// previews and the click hook do, and typing into the fixture's entry.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <mutex>
#include <thread>

#include "harness.hpp"
#include "platform/desktop/desktop.hpp"
#include "platform/gtk/shell.hpp"
#include "recorder/system/capture_exclusion.hpp"
#include "recorder/system/watch_threads.hpp"
#include "x_client.hpp"

using platform::desktop::DisplayFrame;
using platform::desktop::Rect;
using platform::desktop::WindowId;
using recorder::dispatch::AppHandle;
using Clock = std::chrono::steady_clock;

namespace watchers_test {

using namespace e2e::desktop;

constexpr std::uint32_t kMainBlue = 0x3366cc;
constexpr platform::shell::Rgb kBarGreen{0x11, 0xaa, 0x11};

// Lets GTK and the shell's posted tasks run.
void pump(std::chrono::milliseconds span) {
  const auto until = Clock::now() + span;
  while (Clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(5ms);
  }
}
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > until) return false;
    pump(10ms);
  }
  return true;
}

std::unique_ptr<platform::shell::Shell> solid_shell() {
  platform::shell::gtk::Options options;
  options.identifier = "io.quellmark.vorsel-e2e";
  options.product_name = "Quellmark Vorsel";
  options.version = "1.5.1";
  options.pages = [](const std::string& path) -> std::optional<platform::shell::gtk::Page> {
    if (path != "/solid.html") return std::nullopt;
    static const std::string kBody = "<!doctype html><html><body style='margin:0;background:#11aa11'></body></html>";
    platform::shell::gtk::Page page;
    page.mime_type = "text/html";
    page.body.assign(kBody.begin(), kBody.end());
    return page;
  };
  std::string error;
  auto shell = platform::shell::gtk::make_shell(std::move(options), &error);
  EXPECT_TRUE(shell) << error;
  return shell;
}

// How many pixels of a root rectangle have the colour, as 0xRRGGBB.
int count(const DisplayFrame& f, const Rect& r, std::uint32_t rgb) {
  int n = 0;
  for (std::int32_t y = r.y; y < r.y + r.height; ++y) {
    for (std::int32_t x = r.x; x < r.x + r.width; ++x) {
      const std::uint8_t* p = f.bgra.data() + std::size_t(y) * f.row_pitch + std::size_t(x) * 4;
      n += (std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]) == rgb;
    }
  }
  return n;
}

TEST(OwnWindowsOnX11, AreLeftOutOfDisplayGrabsWhileAGuardLivesAndComeBackAfterTheDelay) {
  auto fixture = Fixture::start();
  ASSERT_TRUE(fixture);
  ASSERT_NE(fixture->window("main"), 0u);
  auto content = fixture->where("content");
  ASSERT_TRUE(content);
  const std::string display = x11().displays().at(0).id;

  auto shell = solid_shell();
  ASSERT_TRUE(shell);
  platform::shell::WindowSpec bar;
  bar.label = "bar";
  bar.url = "solid.html";
  bar.x = content->x + 20;
  bar.y = content->y + 20;
  bar.width = 120;
  bar.height = 60;
  bar.decorations = false;
  bar.focus = false;
  ASSERT_TRUE(shell->create_window(bar));
  (void)shell->set_background_color("bar", kBarGreen);
  (void)shell->set_view_background_color("bar", kBarGreen);
  auto native = shell->native_window("bar");
  ASSERT_TRUE(native) << native.error().message;
  // The bar's inside, clear of any edge.
  const Rect inside{content->x + 30, content->y + 30, 100, 40};
  const int area = inside.width * inside.height;
  auto blue_under_bar = [&] {
    auto frame = x11().display_grab(display);
    return frame ? count(*frame, inside, kMainBlue) : -1;
  };
  ASSERT_TRUE(pump_until([&] { return blue_under_bar() == 0; }, 10s)) << "the bar never covered the fixture";

  const AppHandle app{shell.get()};
  auto guard = recorder::system::exclude_own_windows_from_capture(app);
  ASSERT_EQ(guard.windows().size(), 1u);
  EXPECT_EQ(guard.windows()[0].window, *native);
  EXPECT_EQ(blue_under_bar(), area) << "the grab shows the fixture under the bar";

  guard.release();
  const auto released = Clock::now();
  // The give-back runs as a task on this loop, 250 ms after the release.
  EXPECT_EQ(blue_under_bar(), area);
  ASSERT_TRUE(pump_until([&] { return blue_under_bar() == 0; }, 5s)) << "the bar never came back";
  EXPECT_GE(Clock::now() - released, 250ms);
  (void)shell->close("bar");
  pump(100ms);
}

TEST(ValueHookOnX11, QueuesTypingInTheForegroundAppOnly) {
  auto fixture = Fixture::start();
  ASSERT_TRUE(fixture);
  const WindowId main = fixture->window("main");
  ASSERT_NE(main, 0u);
  auto entry = fixture->where("name-entry");
  ASSERT_TRUE(entry);
  // The first opening may start the accessibility bus and the fixture's
  // registration takes a moment; the hook needs both.
  std::shared_ptr<platform::desktop::Automation> automation;
  ASSERT_TRUE(eventually(
      [&] {
        auto opened = x11().open_automation({});
        if (opened) automation = *opened;
        return opened.ok();
      },
      10s));
  ASSERT_TRUE(eventually(
      [&] {
        auto root = automation->root();
        if (!root) return false;
        for (auto app = automation->first_child(*root); app && *app; app = automation->next_sibling(**app)) {
          auto pid = automation->read(**app, platform::desktop::Property::process_id, platform::desktop::Form::current);
          if (pid && std::get<std::int32_t>(*pid) == fixture->pid()) return true;
        }
        return false;
      },
      10s));

  std::mutex mutex;
  std::vector<recorder::system::ValueNotice> notices;
  auto hook = recorder::system::win_event_hook_thread([&](const recorder::system::ValueNotice& n) {
    std::lock_guard lock(mutex);
    notices.push_back(n);
  });
  ASSERT_TRUE(hook) << hook.error().message;
  ASSERT_TRUE(hook->ready().installed);
  // The apps hear of new listeners from the registry.
  std::this_thread::sleep_for(2s);

  e2e::XClient client;
  client.click(entry->x + entry->width / 2, entry->y + entry->height / 2);
  client.sync();
  ASSERT_TRUE(eventually([&] { return x11().foreground_window() == main; }))
      << "in front: " << x11().foreground_window().value_or(0) << ", the fixture: " << main;
  // The fixture may hear of the new listener a little later; type until
  // the hook hears it.
  bool heard = false;
  for (int i = 0; i < 10 && !heard; ++i) {
    client.type_text("a");
    client.sync();
    heard = eventually(
        [&] {
          std::lock_guard lock(mutex);
          return !notices.empty();
        },
        500ms);
  }
  EXPECT_TRUE(heard);
  {
    std::lock_guard lock(mutex);
    for (const auto& n : notices) EXPECT_EQ(n, (recorder::system::ValueNotice{0, true, main}));
  }

  // A window of the program in front: the fixture's text changes all the same,
  // and nothing is queued.
  GtkWidget* own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(own), 900, 500);
  gtk_window_set_default_size(GTK_WINDOW(own), 200, 60);
  const WindowId own_id = show_and_name(own);
  ASSERT_TRUE(x11().activate_window(own_id, platform::desktop::Activation::forced).ok());
  ASSERT_TRUE(pump_until([&] { return x11().foreground_window() == own_id; }, 5s))
      << "in front: " << x11().foreground_window().value_or(0);
  {
    std::lock_guard lock(mutex);
    notices.clear();
  }
  ASSERT_TRUE(fixture->command("rename name-entry changed behind"));
  pump(1500ms);
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(notices.empty()) << notices.size() << " queued";
  }
  gtk_widget_destroy(own);
  pump(50ms);
}

}  // namespace watchers_test
