// The figures apps/vorsel/bench/memory.sh --viewer gives: one guide of
// many screen-sized steps in the real program's Library and Viewer. Run
// alone, without VORSEL_MEMORY_FIGURES and VORSEL_MEMORY_VIEWER_STEPS, it is
// skipped.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

#include "memory_figures.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/imports.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "vorsel/context.hpp"
#include "x11_program.hpp"

namespace memory_e2e_test {

// A guide of many steps, each a picture of its own the size of the
// screen, in the Library and then in the Viewer, stepped through to its
// end: the tree's memory before, with the Library open, with the Viewer
// open on the guide's cover, at its peak while stepping through, once
// settled at the last step, and a minute after both windows closed.
TEST(MemoryFigures, AGuideOfManyStepsInTheLibraryAndTheViewer) {
  const char* out = std::getenv("VORSEL_MEMORY_FIGURES");
  const char* asked = std::getenv("VORSEL_MEMORY_VIEWER_STEPS");
  if (!out || !asked) GTEST_SKIP() << "run by apps/vorsel/bench/memory.sh --viewer";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const auto library = recorder::storage::library_dir();
  ASSERT_TRUE(library);
  const int count = std::max(1, std::atoi(asked));
  recorder::storage::IncomingGuide guide;
  guide.title = "A long guide";
  guide.collection = "Office";
  for (int i = 0; i < count; ++i) {
    recorder::storage::IncomingStep step;
    step.title = "Change setting " + std::to_string(i + 1);
    step.width = 1920;
    step.height = 1080;
    step.frame = screen_picture(1000 + static_cast<std::uint32_t>(i));
    step.appName = "Editor";
    guide.steps.push_back(std::move(step));
  }
  const auto stored = recorder::storage::store_server_guide_folder(*library, guide, 1'800'000'000'000, false);
  ASSERT_TRUE(std::holds_alternative<std::string>(stored));

  std::ostringstream figures;
  figures << "steps " << count << "\n";
  PeakWatch watch;
  SettledFigures settled(figures);
  auto answers = [](std::string word) { return [word = std::move(word)](const std::string& a) { return a == "\"" + word + "\""; }; };
  vorsel::e2e::PageSteps steps(std::chrono::seconds(900));
  steps.native("set-up made the windows", [&] { return shell.has_window("home"); });
  steps.native("the start figure settles", settled("start"));
  steps.native("the tray's Open Library is chosen", [&] {
    watch.reset("library");
    return platform::shell::gtk::testing::activate_tray_item(shell, "quellmark.app-item");
  });
  steps.in_page("the guide's card shows with its cover", "library", R"JS(
    const img = document.querySelector('.qm-card .qm-card__cover img');
    return img && img.complete && img.naturalWidth > 0 ? 'shown' : null;
  )JS",
                answers("shown"));
  steps.native("the Library's figure settles", settled("library"));
  steps.in_page("View is pressed", "library", R"JS(
    const view = [...document.querySelectorAll('.qm-card button')].find((b) => b.textContent.trim() === 'View');
    if (!view) return null;
    view.click();
    return 'pressed';
  )JS",
                answers("pressed"));
  steps.native("the Viewer is shown", [&] { return vorsel::e2e::window_shown(shell, "viewer"); });
  steps.in_page("the Viewer's cover shows over a loaded picture", "viewer", R"JS(
    const img = document.querySelector('.qm-viewer__backdrop');
    return document.querySelector('.qm-viewer__cover') && img && img.complete && img.naturalWidth > 0 ? 'shown' : null;
  )JS",
                answers("shown"));
  steps.native("the Viewer's figure settles", settled("viewer"));
  steps.native("the stepping begins", [&] {
    watch.reset("stepping");
    return true;
  });
  // The right arrow once the step shown has its picture drawn.
  steps.in_page("every step is shown in turn", "viewer", R"JS(
    const at = (document.querySelector('.qm-viewer__count')?.textContent ?? '').match(/(\d+)\D+(\d+)/);
    const scene = document.querySelector('.qm-viewer__scene:not(.qm-viewer__scene--leaving)');
    if (at) {
      const img = scene?.querySelector('.qm-review__picture:not(.qm-review__picture--incoming)');
      if (!img || !img.complete || img.naturalWidth === 0 || scene.querySelector('.qm-review__picture--incoming'))
        return 'step ' + at[1] + (document.querySelector('.qm-review__damaged') ? ': its picture did not load' : ': drawing');
      if (at[1] === at[2]) return 'end';
    }
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    return 'pressed at ' + (at ? at[1] : 'the cover');
  )JS",
                [said = std::string()](const std::string& a) mutable {
                  if (a != said && a.find("pressed") == std::string::npos) std::fprintf(stderr, "viewer: %s\n", (said = a).c_str());
                  return a == "\"end\"";
                });
  steps.native("the last step's figure settles", [&, last = settled("last_step")]() mutable {
    if (!last()) return false;
    figures << figure_lines("stepping_peak", watch.peak());
    return true;
  });
  close_and_take_the_figure_after(steps, shell, {"viewer", "library"}, figures);
  steps.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);
  std::ofstream(out) << figures.str();
}

}  // namespace memory_e2e_test
