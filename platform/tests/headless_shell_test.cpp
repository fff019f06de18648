#include "platform/shell/headless.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "testkit/testkit.hpp"

namespace headless_shell_test {

using namespace platform;
using namespace platform::shell;
using namespace std::chrono_literals;

WindowSpec window(const std::string& label) {
  WindowSpec window_spec;
  window_spec.label = label;
  window_spec.url = label + ".html";
  window_spec.width = 320;
  window_spec.height = 384;
  return window_spec;
}

// Counts how many of its copies were destroyed, to see when a closure dies.
struct Witness {
  explicit Witness(std::atomic<int>* d) : destroyed(d) {}
  Witness(Witness&& o) noexcept : destroyed(std::exchange(o.destroyed, nullptr)) {}
  ~Witness() {
    if (destroyed) ++*destroyed;
  }
  std::atomic<int>* destroyed;
};

TEST(MainTasks, RunOnTheLoopThreadOnceEachInPostingOrder) {
  testkit::LoopThread loop;
  std::thread::id loop_thread;
  loop.on_loop([&] { loop_thread = std::this_thread::get_id(); });

  constexpr int kPosters = 4, kEach = 200;
  std::mutex m;
  std::vector<std::pair<int, int>> ran;
  std::atomic<int> off_loop{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(post_main_task([&, p, i] {
          if (std::this_thread::get_id() != loop_thread) ++off_loop;
          std::lock_guard lock(m);
          ran.emplace_back(p, i);
        }));
      }
    });
  }
  for (auto& t : posters) t.join();
  loop.on_loop([] {});
  EXPECT_EQ(off_loop, 0);
  ASSERT_EQ(ran.size(), std::size_t(kPosters * kEach));
  std::vector<int> next(kPosters, 0);
  for (auto [p, i] : ran) EXPECT_EQ(i, next[p]++) << "poster " << p;
}

TEST(MainTasks, APostAfterTheLoopClosedFailsAndDestroysTheTask) {
  testkit::LoopThread loop;
  loop.stop();
  std::atomic<int> destroyed{0};
  std::atomic<bool> ran{false};
  EXPECT_FALSE(loop.shell().post([w = Witness(&destroyed), &ran] { ran = true; }));
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(ran);
}

TEST(MainTasks, ATaskOfAFamilyThatMovedOnDoesNothing) {
  testkit::LoopThread loop;
  threads::Generation run;
  std::atomic<int> ran{0};
  std::atomic<int> destroyed{0};
  auto carried = run.current();
  // Hold the loop so that the family moves on between posting and running.
  std::promise<void> release;
  auto held = release.get_future().share();
  post_main_task([held] { held.wait(); });
  post_main_task(run, carried, [w = Witness(&destroyed), &ran] { ++ran; });
  run.bump();
  post_main_task(run, run.current(), [&ran] { ran += 10; });
  release.set_value();
  loop.on_loop([] {});
  EXPECT_EQ(ran, 10);
  EXPECT_EQ(destroyed, 1);
}

TEST(HeadlessShell, AnswersEachCallOnceAndOnlyToItsCaller) {
  testkit::LoopThread loop;
  auto& shell = loop.shell();
  loop.on_loop([&] {
    shell.create_window(window("home"));
    shell.create_window(window("main"));
  });
  std::atomic<int> second_answers_taken{0};
  shell.set_command_handler([&](Invoke call, Responder responder) {
    responder.resolve(json::Value{{"from", call.window}, {"command", call.command}});
    if (responder.resolve(json::Value("again"))) ++second_answers_taken;
  });
  auto a = shell.invoke("home", "computer_name");
  auto b = shell.invoke("main", "computer_name");
  auto answer_a = testkit::wait_answer(a);
  auto answer_b = testkit::wait_answer(b);
  EXPECT_TRUE(answer_a.ok);
  EXPECT_EQ(std::get<json::Value>(answer_a.body)["from"], "home");
  EXPECT_EQ(std::get<json::Value>(answer_b.body)["from"], "main");
  EXPECT_EQ(second_answers_taken, 0);
}

TEST(HeadlessShell, ACallLeftUnansweredIsRejectedNotLost) {
  testkit::LoopThread loop;
  auto& shell = loop.shell();
  loop.on_loop([&] { shell.create_window(window("home")); });
  shell.set_command_handler([](Invoke, Responder) {});  // drops its responder
  auto dropped = shell.invoke("home", "anything");
  auto answer = testkit::wait_answer(dropped);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(std::get<json::Value>(answer.body), std::string(Responder::kDroppedUnanswered));
  // Raw bytes pass untouched.
  shell.set_command_handler([](Invoke call, Responder r) { r.resolve(std::move(call.payload)); });
  auto echoed = shell.invoke("home", "export_source", Bytes{0, 255, 10, 0});
  EXPECT_EQ(std::get<Bytes>(testkit::wait_answer(echoed).body), (Bytes{0, 255, 10, 0}));
}

TEST(HeadlessShell, EventsReachOnlyTheirWindowAndChannelsKeepOrder) {
  testkit::LoopThread loop;
  auto& shell = loop.shell();
  loop.on_loop([&] {
    shell.create_window(window("home"));
    shell.create_window(window("overlay"));
  });
  EXPECT_TRUE(shell.emit_to("home", "session://state", json::Value::object()));
  EXPECT_FALSE(shell.emit_to("nowhere", "session://state", nullptr));
  shell.emit_all("appearance-changed", "dark");
  auto home = shell.events("home");
  auto overlay = shell.events("overlay");
  ASSERT_EQ(home.size(), 2u);
  ASSERT_EQ(overlay.size(), 1u);
  EXPECT_EQ(home[0].event, "session://state");
  EXPECT_EQ(overlay[0].event, "appearance-changed");

  auto id = shell.open_channel("home");
  EXPECT_EQ(shell.channel("overlay", id), nullptr);  // a channel belongs to its page's window
  auto sender = shell.channel("home", id);
  ASSERT_NE(sender, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(sender->send(i));
  EXPECT_EQ(shell.channel_messages("home", id), (std::vector<json::Value>{0, 1, 2}));
  loop.on_loop([&] { shell.close("home"); });
  EXPECT_FALSE(sender->send(3));
}

TEST(HeadlessShell, ACloseRequestCanBePrevented) {
  testkit::LoopThread loop;
  auto& shell = loop.shell();
  std::vector<std::string> seen;
  shell.set_window_event_handler([&](WindowEvent& e) {
    seen.push_back(e.label + (e.kind == WindowEventKind::Destroyed ? " destroyed" : " close"));
    if (e.kind == WindowEventKind::CloseRequested && e.label == "settings") {
      e.prevent_close();
      shell.hide(e.label);
    }
  });
  loop.on_loop([&] {
    shell.create_window(window("settings"));
    shell.create_window(window("viewer"));
    EXPECT_TRUE(shell.request_close("settings"));
    EXPECT_FALSE(shell.request_close("viewer"));
  });
  EXPECT_TRUE(shell.has_window("settings"));
  EXPECT_FALSE(*shell.is_visible("settings"));
  EXPECT_FALSE(shell.has_window("viewer"));
  EXPECT_EQ(seen, (std::vector<std::string>{"settings close", "viewer close", "viewer destroyed"}));
  EXPECT_FALSE(shell.show("viewer").ok());
}

TEST(HeadlessShell, ServesSchemesByTheirLocalhostAddress) {
  testkit::LoopThread loop;
  auto& shell = loop.shell();
  shell.register_scheme("qmframe", [](SchemeRequest request, SchemeResponder responder) {
    std::string body = request.path + "|" + request.query + "|" + request.window;
    responder.respond(SchemeResponse{200, "image/webp", {}, Bytes(body.begin(), body.end())});
  });
  auto hit = shell.fetch("main", "http://qmframe.localhost/abc/step-000001.webp?v=2");
  auto miss = shell.fetch("main", "http://razezuv.localhost/x");
  auto r = hit.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(std::string(r.body.begin(), r.body.end()), "/abc/step-000001.webp|v=2|main");
  EXPECT_EQ(miss.get().status, 404);
}

TEST(SchemeAddress, ReadsBothFormsAndRefusesOthers) {
  struct Case {
    const char* address;
    const char* scheme;  // nullptr: refused
    const char* path;
  } cases[] = {
      {"http://qmframe.localhost/a/b", "qmframe", "/a/b"},
      {"qmlib://localhost/g/1.webp", "qmlib", "/g/1.webp"},
      {"http://qmrun.localhost", "qmrun", "/"},
      {"http://evil.example/a", nullptr, nullptr},
      {"http://.localhost/a", nullptr, nullptr},
      {"qmframe://example.org/a", nullptr, nullptr},
      {"file:///etc/passwd", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = parse_scheme_address(c.address);
    if (!c.scheme) {
      EXPECT_FALSE(parsed) << c.address;
      continue;
    }
    ASSERT_TRUE(parsed) << c.address;
    EXPECT_EQ(parsed->scheme, c.scheme);
    EXPECT_EQ(parsed->path, c.path);
  }
}

TEST(Opener, OpensOnlyWebAndMailAddresses) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.org/help", true}, {"HTTP://example.org", true},
      {"mailto:help@example.org", true},  {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},     {"https:///nohost", false},
      {"smb://server/share", false},      {"/usr/bin/xterm", false},
  };
  HeadlessShell shell;
  for (const auto& c : cases) EXPECT_EQ(shell.opener().open_url(c.url).ok(), c.allowed) << c.url;
  EXPECT_EQ(shell.plugins().opener.opened.size(), 3u);
}

TEST(HeadlessPlugins, ShortcutsTrayAndDialogsAnswerOnTheLoop) {
  testkit::LoopThread loop;
  auto& p = loop.shell().plugins();
  p.shortcuts.taken.insert("Ctrl+Shift+R");
  EXPECT_FALSE(p.shortcuts.register_shortcut("Ctrl+Shift+R").ok());
  ASSERT_TRUE(p.shortcuts.register_shortcut("Ctrl+Shift+S").ok());
  std::atomic<int> pressed{0};
  p.shortcuts.on_shortcut([&](const std::string& a, GlobalShortcuts::State) {
    if (a == "Ctrl+Shift+S" && loop.shell().on_main_thread()) ++pressed;
  });
  EXPECT_TRUE(p.shortcuts.press("Ctrl+Shift+S"));
  EXPECT_FALSE(p.shortcuts.press("Ctrl+Shift+R"));

  p.tray.set_menu({{"quellmark.record", "Record", true, {}}, {"quellmark.pause", "Pause", false, {}}});
  std::vector<std::string> picked;
  p.tray.on_menu([&](const std::string& id) { picked.push_back(id); });
  EXPECT_TRUE(p.tray.activate("quellmark.record"));
  EXPECT_FALSE(p.tray.activate("quellmark.pause"));  // disabled items do nothing

  p.file_dialog.answer_next("/tmp/guide.qmf");
  std::optional<std::string> chosen, cancelled = "unset";
  p.file_dialog.pick({}, [&](std::optional<std::string> path) { chosen = path; });
  p.file_dialog.pick({}, [&](std::optional<std::string> path) { cancelled = path; });
  loop.on_loop([] {});
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(picked, std::vector<std::string>{"quellmark.record"});
  EXPECT_EQ(chosen, "/tmp/guide.qmf");
  EXPECT_EQ(cancelled, std::nullopt);
}

TEST(HeadlessPlugins, TrayItemsChangeInPlaceAndListenersHearEveryEmit) {
  testkit::LoopThread loop;
  auto& shell = loop.shell();
  auto& tray = shell.plugins().tray;
  tray.set_menu({{"a", "A", true, {}}, {}, {"c", "C", true, {}}});
  ASSERT_TRUE(tray.update_menu_item({"c", "C2", false, true}).ok());
  EXPECT_FALSE(tray.update_menu_item({"nothing", "", true, {}}).ok());
  ASSERT_TRUE(tray.remove_menu_item("a").ok());
  ASSERT_TRUE(tray.insert_menu_item(1, {"b", "B", true, {}}).ok());
  std::vector<std::string> ids;
  for (const auto& item : tray.menu) ids.push_back(item.id + (item.enabled ? "" : " off"));
  EXPECT_EQ(ids, (std::vector<std::string>{"", "b", "c off"}));

  std::vector<std::string> heard;
  shell.add_event_listener("session://state", [&](const json::Value& payload) { heard.push_back(payload.dump()); });
  shell.emit_all("session://state", json::Value(1));
  EXPECT_FALSE(shell.emit_to("nowhere", "session://state", json::Value(2)));
  shell.emit_all("session://step", json::Value(3));
  EXPECT_EQ(heard, (std::vector<std::string>{"1", "2"}));
}

TEST(Seams, ASecondInstallIsRefused) {
  testkit::LoopThread loop;  // installs its shell
  auto second = install(std::make_unique<HeadlessShell>());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message, "a shell is installed already");
}

TEST(Payload, PagesReceiveDeclaredOrderAndNoTextForBytes) {
  json::Ordered view;
  view["chosen"] = "it";
  view["inUse"] = "fr";
  view["system"] = "de";
  EXPECT_EQ(payload_json_text(Payload(view)), R"({"chosen":"it","inUse":"fr","system":"de"})");
  EXPECT_EQ(payload_json_text(Payload(json::Value{{"b", 1}, {"a", 2}})), R"({"a":2,"b":1})");
  EXPECT_EQ(payload_json_text(Payload(Bytes{1, 2})), std::nullopt);
}

TEST(HeadlessShell, WindowThemesFollowTheirOwnThenTheAppsThenTheDesktops) {
  testkit::LoopThread loop;
  auto& shell = loop.shell();
  std::vector<std::pair<std::string, Theme>> changes;
  loop.on_loop([&] {
    shell.set_window_event_handler([&](WindowEvent& e) {
      if (e.kind == WindowEventKind::ThemeChanged) changes.emplace_back(e.label, e.theme);
    });
    ASSERT_TRUE(shell.create_window(window("main")).ok());
    ASSERT_TRUE(shell.create_window(window("settings")).ok());
    ASSERT_TRUE(shell.set_theme("settings", Theme::Dark).ok());
  });
  EXPECT_EQ(*shell.window_theme("main"), Theme::Light);
  EXPECT_EQ(*shell.window_theme("settings"), Theme::Dark);

  shell.set_desktop_theme(Theme::Dark);
  EXPECT_EQ(*shell.window_theme("main"), Theme::Dark);
  // The app-wide theme wins over the desktop and clears the windows' own.
  ASSERT_TRUE(shell.set_app_theme(Theme::Light).ok());
  EXPECT_EQ(*shell.window_theme("settings"), Theme::Light);
  loop.on_loop([&] { ASSERT_TRUE(shell.create_window(window("home")).ok()); });
  EXPECT_EQ(*shell.window_theme("home"), Theme::Light);
  shell.set_desktop_theme(Theme::Light);  // nobody follows the desktop now
  ASSERT_TRUE(shell.set_app_theme(Theme::System).ok());
  EXPECT_EQ(changes, (std::vector<std::pair<std::string, Theme>>{
                         {"settings", Theme::Dark}, {"main", Theme::Dark}, {"main", Theme::Light},
                         {"settings", Theme::Light}}));

  shell.fail_theme_read("main");
  EXPECT_FALSE(shell.window_theme("main").ok());
  EXPECT_FALSE(shell.window_theme("nowhere").ok());
}

TEST(HeadlessShell, KeepsBackgroundsAndAnswersTheOuterFrame) {
  testkit::LoopThread loop;
  auto& shell = loop.shell();
  loop.on_loop([&] { ASSERT_TRUE(shell.create_window(window("main")).ok()); });
  ASSERT_TRUE(shell.set_background_color("main", Rgb{13, 17, 23}).ok());
  EXPECT_EQ(shell.background_color("main"), (Rgb{13, 17, 23}));
  EXPECT_EQ(shell.view_background_color("main"), std::nullopt);
  EXPECT_FALSE(shell.set_view_background_color("gone", Rgb{}).ok());
  EXPECT_EQ(*shell.outer_frame("main"), (Geometry{800, 348, 320, 384}));
  shell.set_outer_frame("main", Geometry{10, 20, 640, 800});
  EXPECT_EQ(*shell.outer_frame("main"), (Geometry{10, 20, 640, 800}));
}

TEST(HeadlessPlugins, CancellingOneDialogLeavesTheOthersOpen) {
  testkit::LoopThread loop;
  auto& dialogs = loop.shell().plugins().file_dialog;
  dialogs.stay_open = true;
  std::optional<std::optional<std::string>> first, second;
  FileDialog::DialogId a = dialogs.pick({}, [&](std::optional<std::string> p) { first = p; });
  FileDialog::DialogId b = dialogs.pick({}, [&](std::optional<std::string> p) { second = p; });
  ASSERT_NE(a, b);
  loop.on_loop([&] { dialogs.cancel(a); });
  loop.on_loop([] {});
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, std::nullopt);
  EXPECT_FALSE(second.has_value());
  EXPECT_EQ(dialogs.open_ids(), std::vector<FileDialog::DialogId>{b});
  EXPECT_TRUE(dialogs.answer_open(b, "/tmp/x"));
  loop.on_loop([] {});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, "/tmp/x");
  loop.on_loop([&] { dialogs.cancel(b); });  // answered already: nothing happens
  EXPECT_EQ(dialogs.cancelled, (std::vector<FileDialog::DialogId>{a, b}));
}

TEST(HeadlessShell, CallsMadeToFailFailAndTheScaleIsTheTestsToSet) {
  platform::shell::HeadlessShell shell;
  platform::shell::WindowSpec window_spec;
  window_spec.label = "main";
  window_spec.url = "index.html";
  ASSERT_TRUE(shell.create_window(window_spec));
  shell.set_scale_factor("main", 1.25);
  EXPECT_EQ(*shell.scale_factor("main"), 1.25);
  shell.fail_call("main", "scale_factor");
  shell.fail_call("main", "minimize");
  EXPECT_FALSE(shell.scale_factor("main"));
  EXPECT_FALSE(shell.minimize("main"));
  EXPECT_FALSE(*shell.is_minimized("main")) << "a failed operation changes nothing";
  EXPECT_TRUE(shell.maximize("main"));
  EXPECT_TRUE(*shell.is_maximized("main"));
  shell.fail_call("main", "minimize", false);
  EXPECT_TRUE(shell.minimize("main"));
  EXPECT_TRUE(*shell.is_minimized("main"));
}

}  // namespace headless_shell_test
