// Windows of the GTK shell on a real X display: made from their window descriptions,
// placed in logical pixels, closed only when the program lets them be, and
// a page's channels ending with the page.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include "harness.hpp"
#include "platform/gtk/testing.hpp"

namespace windows_test {

using namespace platform::shell;
using namespace std::chrono_literals;

struct Windows {
  std::unique_ptr<Shell> shell = e2e::make_shell();
  std::vector<std::pair<std::string, WindowEventKind>> events;
  std::set<std::string> keep;  // labels whose close the program prevents
  Windows() {
    shell->set_window_event_handler([this](WindowEvent& e) {
      events.emplace_back(e.label, e.kind);
      if (e.kind == WindowEventKind::CloseRequested && keep.count(e.label)) e.prevent_close();
    });
  }
  bool saw(const std::string& label, WindowEventKind kind) const {
    return std::find(events.begin(), events.end(), std::make_pair(label, kind)) != events.end();
  }
};

// The web processes this test program has started and that still run.
int web_processes() {
  int count = 0;
  std::vector<std::string> parents = {std::to_string(::getpid())};
  while (!parents.empty()) {
    std::string pid = parents.back();
    parents.pop_back();
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", ec)) {
      std::ifstream children(task.path() / "children");
      for (std::string child; children >> child;) {
        std::ifstream comm("/proc/" + child + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("WebKitWebProces", 0) == 0) ++count;
        parents.push_back(child);
      }
    }
  }
  return count;
}

TEST(Windows, FollowTheirSpecAndArePlacedInLogicalPixels) {
  Windows w;
  WindowSpec window_spec = e2e::window("settings");
  window_spec.width = 800;
  window_spec.height = 580;
  window_spec.resizable = false;
  window_spec.visible = false;
  ASSERT_TRUE(w.shell->create_window(window_spec));
  EXPECT_FALSE(w.shell->create_window(window_spec)) << "one window per label";
  EXPECT_FALSE(*w.shell->is_visible("settings")) << "made hidden";

  ASSERT_TRUE(w.shell->show("settings"));
  e2e::pump_for(200ms);
  EXPECT_TRUE(*w.shell->is_visible("settings"));
  EXPECT_EQ(*w.shell->scale_factor("settings"), 1.0);
  auto g = w.shell->geometry("settings");
  EXPECT_EQ(g->width, 800);
  EXPECT_EQ(g->height, 580);

  WindowSpec panel = e2e::window("home");
  panel.width = 320;
  panel.height = 384;
  panel.decorations = false;
  panel.skip_taskbar = true;
  panel.focus = false;
  ASSERT_TRUE(w.shell->create_window(panel));
  ASSERT_TRUE(w.shell->set_geometry("home", Geometry{100, 120, 320, 384}));
  e2e::pump_for(300ms);
  EXPECT_EQ(*w.shell->geometry("home"), (Geometry{100, 120, 320, 384}));
  EXPECT_TRUE(w.saw("home", WindowEventKind::Moved));
  ASSERT_TRUE(w.shell->set_click_through("home", {Region{0, 0, 320, 40}}));

  WindowSpec library = e2e::window("library");
  library.width = 960;
  library.height = 640;
  library.min_width = 640;
  library.min_height = 420;
  library.center = true;
  ASSERT_TRUE(w.shell->create_window(library));
  e2e::pump_for(300ms);
  EXPECT_EQ(*w.shell->geometry("library"), (Geometry{160, 80, 960, 640})) << "centred on the 1280 by 800 display";
  ASSERT_TRUE(w.shell->set_geometry("library", Geometry{0, 0, 300, 200}));
  e2e::pump_for(300ms);
  EXPECT_EQ(*w.shell->geometry("library"), (Geometry{0, 0, 640, 420})) << "never smaller than its minimum";

  // The id the desktop's own calls (display affinity among them) take.
  auto home = w.shell->native_window("home");
  ASSERT_TRUE(home) << home.error().message;
  EXPECT_NE(*home, *w.shell->native_window("library"));
  ASSERT_TRUE(w.shell->hide("settings"));
  EXPECT_FALSE(*w.shell->is_visible("settings"));
  EXPECT_FALSE(w.shell->show("nope"));
  EXPECT_FALSE(w.shell->geometry("nope"));
}

// What the window manager is told of a frame's abilities; without one
// running, GTK's own view of the window is what can be read.
TEST(Windows, FramesOfferOnlyWhatTheirSpecAllows) {
  Windows w;
  WindowSpec window_spec = e2e::window("update");
  window_spec.closable = false;
  window_spec.focusable = false;
  window_spec.file_drop = false;
  window_spec.minimizable = false;
  ASSERT_TRUE(w.shell->create_window(window_spec));
  ASSERT_TRUE(w.shell->create_window(e2e::window("viewer")));
  GtkWindow* fixed = gtk::testing::gtk_window_of(*w.shell, "update");
  GtkWindow* plain = gtk::testing::gtk_window_of(*w.shell, "viewer");
  ASSERT_TRUE(fixed && plain);
  EXPECT_FALSE(gtk_window_get_deletable(fixed));
  EXPECT_FALSE(gtk_window_get_accept_focus(fixed));
  EXPECT_EQ(gtk_drag_dest_get_target_list(gtk_bin_get_child(GTK_BIN(fixed))), nullptr) << "no drop target";
  EXPECT_TRUE(gtk_window_get_deletable(plain));
  EXPECT_TRUE(gtk_window_get_accept_focus(plain));
  EXPECT_NE(gtk_drag_dest_get_target_list(gtk_bin_get_child(GTK_BIN(plain))), nullptr);
}

TEST(Windows, CloseRequestsAreTheProgramsToDecideAndPanelsSurviveThem) {
  Windows w;
  w.keep = {"main"};
  for (const char* label : {"main", "library", "overlay"}) ASSERT_TRUE(w.shell->create_window(e2e::window(label)));
  e2e::pump_for(200ms);

  for (const char* label : {"main", "library", "overlay"}) ASSERT_TRUE(gtk::testing::request_close(*w.shell, label));
  e2e::pump_until([&] { return !w.shell->has_window("library"); }, 5s);

  EXPECT_TRUE(w.saw("main", WindowEventKind::CloseRequested));
  EXPECT_TRUE(*w.shell->is_visible("main")) << "prevented: the window stays as it was";
  EXPECT_FALSE(w.shell->has_window("library")) << "not prevented: the window goes";
  EXPECT_TRUE(w.saw("library", WindowEventKind::Destroyed));
  ASSERT_TRUE(w.shell->has_window("overlay")) << "a panel is never lost to a window manager's close";
  EXPECT_FALSE(*w.shell->is_visible("overlay"));
  EXPECT_TRUE(w.saw("overlay", WindowEventKind::CloseRequested));
  EXPECT_TRUE(w.shell->show("overlay")) << "the same panel comes back";
}

TEST(Windows, AReloadedPageLosesItsChannels) {
  Windows w;
  std::shared_ptr<ChannelSender> kept;
  int calls = 0;
  std::string origin;
  w.shell->set_command_handler([&](Invoke call, Responder r) {
    ++calls;
    origin = call.origin;
    if (call.command == "keep_channel" && !kept) {
      kept = w.shell->channel(call.window, std::get<json::Value>(call.payload)["channel"].get<std::uint32_t>());
    }
    r.resolve(json::Value());
  });
  // Made from the web-address form of the program's pages.
  ASSERT_TRUE(w.shell->create_window(e2e::window("flyout", "http://qmapp.localhost/listen.html")));
  ASSERT_TRUE(e2e::pump_until([&] { return kept != nullptr; }));
  EXPECT_EQ(origin, "qmapp://localhost/listen.html");
  EXPECT_TRUE(kept->send({{"n", 1}}));
  std::uint32_t id = kept->id();

  ASSERT_TRUE(gtk::testing::reload(*w.shell, "flyout"));
  ASSERT_TRUE(e2e::pump_until([&] { return calls == 2; }));
  EXPECT_FALSE(kept->send({{"n", 2}})) << "the old page's channel must not reach the new page";
  auto again = w.shell->channel("flyout", id);
  ASSERT_TRUE(again) << "the new page made a channel with the same id: it is the new page's own";
  EXPECT_TRUE(again->send({{"n", 3}}));
  EXPECT_FALSE(w.shell->channel("main", id)) << "a channel belongs to the window whose page made it";

  // The window goes and one is made again under its label: the channels of
  // the pages before it stay dead.
  ASSERT_TRUE(w.shell->close("flyout"));
  EXPECT_FALSE(again->send({{"n", 4}}));
  ASSERT_TRUE(w.shell->create_window(e2e::window("flyout", "listen.html")));
  ASSERT_TRUE(e2e::pump_until([&] { return calls == 3; }));
  EXPECT_FALSE(kept->send({{"n", 5}}));
  EXPECT_FALSE(again->send({{"n", 6}}));
}

TEST(Windows, TheProgramsOwnPageHandlerServesItsPages) {
  Windows w;
  std::vector<std::string> asked;
  w.shell->register_scheme(std::string(kAppScheme), [&](SchemeRequest request, SchemeResponder responder) {
    asked.push_back(request.window + " " + request.method + " " + request.path);
    std::ifstream in(std::string(VORSEL_E2E_PAGES) + request.path, std::ios::binary);
    SchemeResponse response;
    response.mime_type = request.path.ends_with(".js") ? "text/javascript" : "text/html";
    response.body.assign(std::istreambuf_iterator<char>(in), {});
    responder.respond(std::move(response));
  });
  bool called = false;
  w.shell->set_command_handler([&](Invoke, Responder r) {
    called = true;
    r.resolve(json::Value());
  });
  ASSERT_TRUE(w.shell->create_window(e2e::window("main", "listen.html")));
  ASSERT_TRUE(e2e::pump_until([&] { return called; }));
  EXPECT_EQ(asked, (std::vector<std::string>{"main GET /listen.html", "main GET /listen.js"}));
}

// Every window's page runs in the one web process of the shell, also a
// window made after the one the others were related to has gone.
TEST(Windows, ShareOneWebProcess) {
  Windows w;
  std::set<std::string> loaded;
  w.shell->set_command_handler([&](Invoke call, Responder r) {
    loaded.insert(call.window);
    r.resolve(json::Value());
  });
  for (const char* label : {"main", "settings", "home"}) ASSERT_TRUE(w.shell->create_window(e2e::window(label, "listen.html")));
  ASSERT_TRUE(e2e::pump_until([&] { return loaded.size() == 3; }));
  EXPECT_EQ(web_processes(), 1);

  ASSERT_TRUE(w.shell->close("main"));
  ASSERT_TRUE(w.shell->create_window(e2e::window("library", "listen.html")));
  ASSERT_TRUE(e2e::pump_until([&] { return loaded.count("library") == 1; }));
  EXPECT_EQ(web_processes(), 1);
}

// A window shown as it is made, beside a page that runs already (the
// Library opened from the tray): its web view is drawn only once its page
// is committed, for before that the web view waits up to half a second for
// a picture its web process cannot make yet, and holds the loop and the
// page's load back meanwhile. Once the page is in, the view is drawn.
TEST(Windows, AWindowShownAsItIsMadeDrawsItsViewOnlyOnceThePageIsIn) {
  Windows w;
  std::set<std::string> loaded;
  w.shell->set_command_handler([&](Invoke call, Responder r) {
    loaded.insert(call.window);
    r.resolve(json::Value());
  });
  ASSERT_TRUE(w.shell->create_window(e2e::window("main", "listen.html")));
  ASSERT_TRUE(e2e::pump_until([&] { return loaded.count("main") == 1; }));

  struct Seen {
    bool committed = false;
    int drawn_before = 0;  // draws that reached the web view before its page was in
    int drawn_after = 0;
  } seen;
  ASSERT_TRUE(w.shell->create_window(e2e::window("library", "listen.html")));
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(gtk::testing::gtk_window_of(*w.shell, "library")));
  ASSERT_TRUE(WEBKIT_IS_WEB_VIEW(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<Seen*>(data)->committed = true;
                   }),
                   &seen);
  // After the web view's own drawing: reached only when the view was drawn.
  g_signal_connect_after(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
                           auto* s = static_cast<Seen*>(data);
                           ++(s->committed ? s->drawn_after : s->drawn_before);
                           return FALSE;
                         }),
                         &seen);
  EXPECT_TRUE(e2e::pump_until([&] { return seen.drawn_after > 0; })) << "the page is never drawn";
  EXPECT_EQ(seen.drawn_before, 0);
}

// A window put away has its page's process collect what the page's script
// no longer holds, while nobody looks. The engine collects only as a page
// allocates: a page put away allocates nothing, so what it let go (the
// Library's thousands of cards scrolled through and dropped) stayed until
// the window was shown again, and was collected then, in its first frames.
TEST(Windows, AWindowPutAwayHasItsPagesGarbageCollected) {
  Windows w;
  bool loaded = false;
  w.shell->set_command_handler([&](Invoke, Responder r) {
    loaded = true;
    r.resolve(json::Value());
  });
  ASSERT_TRUE(w.shell->create_window(e2e::window("library", "listen.html")));
  ASSERT_TRUE(e2e::pump_until([&] { return loaded; }));
  auto ask = [&](const std::string& script) {
    std::optional<std::string> answer;
    gtk::testing::evaluate(*w.shell, "library", script, [&](platform::Result<std::string> r) {
      answer = r ? *r : r.error().message;
    });
    e2e::pump_until([&] { return answer.has_value(); });
    return answer.value_or("no answer");
  };
  // Objects that lived through collections of the young ones, then let go:
  // only a full collection takes them.
  ASSERT_EQ(ask(R"JS(
    const held = Array.from({ length: 20000 }, (_, i) => ({ i, text: 'card ' + i }));
    window.__held = held;
    window.__dropped = new WeakRef(held);
    await new Promise((done) => setTimeout(done, 0));
    for (let i = 0; i < 400; i++) new Array(1 << 14).fill(i);
    await new Promise((done) => setTimeout(done, 0));
    delete window.__held;
    return 'dropped';
  )JS"), "\"dropped\"");
  const std::string still = "return window.__dropped.deref() !== undefined;";
  e2e::pump_for(3s);
  ASSERT_EQ(ask(still), "true") << "collected while shown: the page's garbage is not what this test is about";
  ASSERT_TRUE(w.shell->hide("library"));
  EXPECT_TRUE(e2e::pump_until([&] { return ask(still) == "false"; }, 10s)) << "what the page let go is kept";
}

}  // namespace windows_test
