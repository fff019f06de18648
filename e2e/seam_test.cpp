// The behaviour of the shell seam that does not depend on pixels, run
// against both backends: what the program's code may rely on whichever
// shell it was given.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "harness.hpp"
#include "platform/gtk/testing.hpp"
#include "platform/shell/headless.hpp"
#include "testkit/case_name.hpp"

namespace seam_test {

using namespace platform::shell;
using namespace std::chrono_literals;

struct Backend {
  std::string name;
  std::function<std::unique_ptr<Shell>()> make;
  std::function<void(Shell&)> pump;                        // runs what is queued
  std::function<void(Shell&, const std::string&)> close;  // the user's close
};
void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

std::vector<Backend> backends() {
  return {
      {"headless", [] { return std::make_unique<HeadlessShell>(); },
       [](Shell& s) { static_cast<HeadlessShell&>(s).run_pending(); },
       [](Shell& s, const std::string& label) { static_cast<HeadlessShell&>(s).request_close(label); }},
      {"gtk", [] { return e2e::make_shell(); }, [](Shell&) { e2e::pump_for(100ms); },
       [](Shell& s, const std::string& label) {
         (void)gtk::testing::request_close(s, label);
         e2e::pump_for(200ms);
       }},
  };
}

class Seam : public ::testing::TestWithParam<Backend> {
 protected:
  std::unique_ptr<Shell> shell = GetParam().make();
  void pump() { GetParam().pump(*shell); }
};

TEST_P(Seam, MainTasksRunOnTheMainThreadInPostingOrder) {
  std::vector<int> ran;
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) shell->post([&, i] { ran.push_back(i); });
  });
  poster.join();
  shell->post([&] { EXPECT_TRUE(shell->on_main_thread()); });
  pump();
  ASSERT_EQ(ran.size(), 50u);
  EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end()));
  bool off_main = true;
  std::thread([&] { off_main = !shell->on_main_thread(); }).join();
  EXPECT_TRUE(off_main);
}

TEST_P(Seam, WindowsByLabel) {
  WindowSpec window_spec = e2e::window("setup");
  window_spec.visible = false;
  ASSERT_TRUE(shell->create_window(window_spec));
  EXPECT_FALSE(shell->create_window(window_spec));
  EXPECT_TRUE(shell->has_window("setup"));
  EXPECT_EQ(shell->window_labels(), std::vector<std::string>{"setup"});
  EXPECT_FALSE(*shell->is_visible("setup"));
  ASSERT_TRUE(shell->show("setup"));
  EXPECT_TRUE(*shell->is_visible("setup"));
  EXPECT_TRUE(shell->set_title("setup", "Set up Quellmark Vorsel"));
  EXPECT_TRUE(shell->set_always_on_top("setup", true));
  auto native = shell->native_window("setup");
  ASSERT_TRUE(native) << native.error().message;
  EXPECT_NE(*native, 0u);
  EXPECT_EQ(*shell->native_window("setup"), *native) << "one id for as long as the window lives";
  EXPECT_FALSE(shell->native_window("main"));
  for (auto failed : {shell->show("main"), shell->hide("main"), shell->focus("main"), shell->close("main"),
                      shell->set_title("main", "x")}) {
    EXPECT_FALSE(failed);
  }
  EXPECT_FALSE(shell->emit_to("main", "session://state", json::Value())) << "no such window";
  EXPECT_TRUE(shell->emit_to("setup", "session://state", json::Value()));
  EXPECT_EQ(shell->channel("setup", 1), nullptr) << "no page made that channel";

  std::vector<WindowEventKind> seen;
  shell->set_window_event_handler([&](WindowEvent& e) {
    if (e.label == "setup") seen.push_back(e.kind);
  });
  ASSERT_TRUE(shell->close("setup"));
  EXPECT_FALSE(shell->has_window("setup"));
  EXPECT_NE(std::find(seen.begin(), seen.end(), WindowEventKind::Destroyed), seen.end());
}

TEST_P(Seam, APreventedCloseKeepsTheWindow) {
  ASSERT_TRUE(shell->create_window(e2e::window("main")));
  ASSERT_TRUE(shell->create_window(e2e::window("viewer")));
  pump();
  shell->set_window_event_handler([](WindowEvent& e) {
    if (e.kind == WindowEventKind::CloseRequested && e.label == "main") e.prevent_close();
  });
  GetParam().close(*shell, "main");
  GetParam().close(*shell, "viewer");
  EXPECT_TRUE(shell->has_window("main"));
  EXPECT_FALSE(shell->has_window("viewer"));
}

TEST_P(Seam, OpenerRefusesFoldersNotTheProgramsOwn) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("vorsel-seam-opener-" + std::to_string(::getpid()));
  fs::create_directories(root / "own");
  fs::create_directories(root / "other");
  shell->opener().add_own_folder((root / "own").string());
  for (fs::path refused : {root / "other", root / "own/../other", root.parent_path()}) {
    EXPECT_FALSE(shell->opener().open_path(refused.string())) << refused;
  }
  fs::remove_all(root);
}

TEST_P(Seam, DefaultIconNeedsPixelsOfItsSize) {
  Icon icon{32, 32, Bytes(32 * 32 * 4, 0x80)};
  EXPECT_TRUE(shell->set_default_icon(icon));
  icon.rgba.pop_back();
  EXPECT_FALSE(shell->set_default_icon(icon));
  EXPECT_FALSE(shell->set_default_icon(Icon{}));
}

// What does not need a window manager to carry it out: the frame's
// abilities, the minimum size, and the state of a window nobody changed.
TEST_P(Seam, FrameAbilitiesAndMinimumSize) {
  WindowSpec window_spec = e2e::window("main");
  window_spec.width = 900;
  window_spec.height = 680;
  ASSERT_TRUE(shell->create_window(window_spec));
  pump();
  EXPECT_FALSE(*shell->is_maximized("main"));
  EXPECT_FALSE(*shell->is_fullscreen("main"));
  ASSERT_TRUE(shell->set_min_size("main", 640, 480));
  ASSERT_TRUE(shell->set_geometry("main", Geometry{10, 20, 300, 200}));
  pump();
  auto g = shell->geometry("main");
  EXPECT_EQ(g->width, 640) << "never smaller than its minimum";
  EXPECT_EQ(g->height, 480);
  ASSERT_TRUE(shell->set_min_size("main", 360, 300));
  ASSERT_TRUE(shell->set_resizable("main", false));
  ASSERT_TRUE(shell->set_maximizable("main", false));
  ASSERT_TRUE(shell->set_geometry("main", Geometry{10, 20, 360, 300}));
  pump();
  g = shell->geometry("main");
  EXPECT_EQ(g->width, 360) << "a window that is not resizable can still be sized by the program";
  EXPECT_EQ(g->height, 300);
  ASSERT_TRUE(shell->set_resizable("main", true));
  ASSERT_TRUE(shell->set_maximizable("main", true));
  for (auto failed : {shell->unmaximize("nope"), shell->set_fullscreen("nope", true), shell->set_resizable("nope", true),
                      shell->set_maximizable("nope", true), shell->set_min_size("nope", 1, 1)}) {
    EXPECT_FALSE(failed);
  }
  EXPECT_FALSE(shell->is_maximized("nope"));
  EXPECT_FALSE(shell->is_fullscreen("nope"));
}

INSTANTIATE_TEST_SUITE_P(BothBackends, Seam, ::testing::ValuesIn(backends()),
                         [](const ::testing::TestParamInfo<Backend>& info) { return testkit::case_name(info.param.name); });

TEST(GtkLoop, RunsTheReadyTaskAndEndsWithTheQuitCode) {
  auto shell = e2e::make_shell();
  std::vector<std::string> order;
  shell->post([&] { order.push_back("posted before run"); });
  std::thread quitter;
  int code = shell->run([&] {
    order.push_back("ready");
    quitter = std::thread([&] { shell->quit(7); });
  });
  quitter.join();
  EXPECT_EQ(code, 7);
  EXPECT_EQ(order, (std::vector<std::string>{"posted before run", "ready"}));
  EXPECT_FALSE(shell->post([] {})) << "the loop has closed";

  auto early = e2e::make_shell();
  early->quit(3);
  EXPECT_EQ(early->run(nullptr), 3) << "a quit before the loop ran still ends it";
}

}  // namespace seam_test
