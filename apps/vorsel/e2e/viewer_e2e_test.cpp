// The Viewer and the Export dialog in the real program on the GTK shell,
// under a window manager: a guide of three real pictures recorded in two
// apps, with a text step holding a web link, is viewed from the Library
// window. Key presses made through XTest move from the cover to the step
// and text slides; the link button reaches the browser that a private
// mimeapps.list names; F puts the window in full screen and Escape takes it
// out, a second Escape puts the Viewer away, after which its pictures no
// longer load, and the next View shows it windowed. From the card's menu
// the guide is then exported as a guide file and as Markdown, both written
// where the save dialog (answered through the shell's testing hook) points,
// and as a video on a web view whose H.264 encoder is ranked out: the dialog
// says videos cannot be made here and nothing is written.
// Run as a process of its own, with private folders.

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "json/parse.hpp"
#include "label_guide.hpp"
#include "page_call.hpp"
#include "platform/gtk/testing.hpp"
#include "qmf/file.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/records/storage/folders.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"
#include "xtest.hpp"

using platform::shell::Shell;
namespace fs = std::filesystem;

namespace viewer_e2e_test {

constexpr const char* kStep = "VORSEL_VIEWER_STEP";
constexpr const char* kLink = "https://example.com/manual";

vorsel::e2e::PageSteps::Done answers(std::string word) {
  return [word = std::move(word)](const std::string& a) {
    auto tree = json::parse_tree(a);
    return tree.ok() && *tree == word;
  };
}

recorder::storage::IncomingGuide three_steps() {
  recorder::storage::IncomingGuide guide;
  guide.title = "Send a label";
  struct Made {
    const char* title;
    std::uint8_t shade;
    const char* app;
    const char* key;
  };
  for (const Made& made : {Made{"Open the mail", 60, "Mail", "mail"}, Made{"Open the shop", 120, "Browser", "browser"},
                           Made{"Press print", 200, "Browser", "browser"}}) {
    recorder::storage::IncomingStep step;
    step.title = made.title;
    step.width = 320;
    step.height = 200;
    step.frame = vorsel::e2e::plain_picture(320, 200, made.shade);
    step.appName = made.app;
    step.appKey = made.key;
    guide.steps.push_back(std::move(step));
  }
  recorder::storage::IncomingTextStep text;
  text.title = "Read the manual";
  text.link = recorder::records::Link{"Open the manual", kLink};
  guide.steps[0].after.push_back(std::move(text));
  return guide;
}

// A browser of our own for web links: a desktop entry that writes the
// address it is handed to a file, named the handler of https.
void catch_links(const fs::path& caught) {
  const fs::path apps = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
  fs::create_directories(apps);
  std::ofstream(apps / "vorsel-link-catcher.desktop")
      << "[Desktop Entry]\nType=Application\nName=Link catcher\nNoDisplay=true\n"
      << "Exec=/bin/sh -c 'printf %s \"$1\" > " << caught.string() << "' sh %u\n"
      << "MimeType=x-scheme-handler/https;\n";
  const fs::path config = std::getenv("XDG_CONFIG_HOME");
  fs::create_directories(config);
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/https=vorsel-link-catcher.desktop\n";
}

bool zip_holds(const fs::path& file, const char* entry) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
  if (!archive) return false;
  const bool found = zip_name_locate(archive, entry, 0) >= 0;
  zip_close(archive);
  return found;
}

TEST(ViewerEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of ViewerEndToEnd.ViewAndExport";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const auto library = recorder::storage::library_dir();
  ASSERT_TRUE(library);
  auto stored = recorder::storage::store_server_guide_folder(*library, three_steps(), 1'800'000'000'000, false);
  ASSERT_TRUE(std::holds_alternative<std::string>(stored));
  const fs::path data = std::getenv("XDG_DATA_HOME");
  const fs::path caught = data / "caught-link.txt";
  catch_links(caught);
  const fs::path out = data / "exports";
  fs::create_directories(out);
  const fs::path guide_file = out / "label.qmf";
  const fs::path markdown_file = out / "label.zip";
  const fs::path video_file = out / "label.mp4";
  // The web process starts with the run: this web view has no H.264 encoder.
  setenv("GST_PLUGIN_FEATURE_RANK", "openh264enc:NONE,x264enc:NONE", 1);
  std::string pictures;

  vorsel::e2e::PageSteps steps(std::chrono::seconds(150));
  // The start presents the Home panel a moment after the loop is up; the
  // keys below must not meet it coming up over the Viewer.
  steps.native("the start has shown the Home panel", [&] { return vorsel::e2e::window_shown(shell, "home"); });
  steps.native("the tray's Open Library is chosen", [&] {
    return platform::shell::gtk::testing::activate_tray_item(shell, "quellmark.app-item");
  });
  steps.native("the Library window is shown", [&] {
    if (!vorsel::e2e::window_shown(shell, "library")) return false;
    platform::shell::gtk::testing::answer_file_dialogs(shell, {guide_file.string(), markdown_file.string(),
                                                                   video_file.string()});
    return true;
  });
  const std::string view = R"JS(
    const view = [...document.querySelectorAll('.qm-card button')].find((b) => b.textContent.trim() === 'View');
    if (!view) return null;
    view.click();
    return 'pressed';
  )JS";
  steps.in_page("View is pressed", "library", view, answers("pressed"));
  steps.native("the Viewer is shown", [&] { return vorsel::e2e::window_shown(shell, "viewer"); });
  steps.in_page("the cover shows the title over a loaded picture", "viewer", R"JS(
    const title = document.querySelector('.qm-viewer__cover .qm-viewer__title');
    const img = document.querySelector('.qm-viewer__backdrop');
    if (!title || !img || !img.complete || img.naturalWidth === 0) return null;
    return title.textContent + ' / ' + document.querySelector('.qm-viewer__steps').textContent;
  )JS",
                answers("Send a label / 4 steps"));
  steps.native("the Viewer has the focus", [&] { return shell.focus("viewer").ok(); });
  auto key = [&](std::string what, KeySym sym) {
    steps.native(std::move(what), [sym] {
      vorsel::e2e::xtest_key(sym);
      return true;
    });
  };
  key("the right arrow is pressed", XK_Right);
  steps.in_page("the first step's slide is shown with its picture", "viewer", R"JS(
    const title = document.querySelector('.qm-viewer__scene:not(.qm-viewer__scene--leaving) .qm-viewer__step-title');
    const img = document.querySelector('.qm-viewer__step .qm-review__picture');
    if (!title || !img || !img.complete || img.naturalWidth === 0) return null;
    const badge = document.querySelector('.qm-viewer__scene:not(.qm-viewer__scene--leaving) .qm-viewer__badge');
    return title.textContent + ' / ' + (badge ? badge.textContent.trim() : '') + ' / ' + document.querySelector('.qm-viewer__count').textContent;
  )JS",
                answers("Open the mail / Mail / Step 1 of 4"));
  key("the right arrow is pressed again", XK_Right);
  steps.in_page("the text slide offers its link, which is pressed", "viewer", R"JS(
    const link = [...document.querySelectorAll('.qm-viewer__text-card button')].find((b) => b.textContent === 'Open the manual');
    if (!link) return null;
    link.click();
    return document.querySelector('.qm-viewer__text-title').textContent;
  )JS",
                answers("Read the manual"));
  steps.native("the browser is handed the link", [&] { return vorsel::e2e::file_text(caught) == kLink; });
  key("the right arrow moves to the second app", XK_Right);
  steps.in_page("the badge says the guide moved on", "viewer", R"JS(
    const badge = document.querySelector('.qm-viewer__scene:not(.qm-viewer__scene--leaving) .qm-viewer__badge--moved');
    return badge ? badge.textContent.trim() : null;
  )JS",
                answers("Now in Browser"));
  key("F is pressed", XK_f);
  // The full-screen button's word, and the window's own state.
  auto full_screen = [&](std::string what, bool on) {
    const std::string word = on ? "Exit full screen" : "Full screen";
    steps.in_page(what, "viewer",
                  "return [...document.querySelectorAll('.qm-viewer__controls button')].some((b) => b.textContent === '" + word +
                      "') ? 'offered' : null;",
                  answers("offered"));
    steps.native(what + ", and so does the window", [&shell, on] {
      auto full = shell.is_fullscreen("viewer");
      return full && *full == on && vorsel::e2e::window_shown(shell, "viewer");
    });
  };
  full_screen("the page offers to leave full screen", true);
  steps.in_page("the pictures shown are noted", "viewer", R"JS(
    const urls = [...document.querySelectorAll('img')].map((i) => i.src).filter((s) => s.startsWith('http://qmlib.localhost/'));
    return urls.length ? JSON.stringify([...new Set(urls)]) : null;
  )JS",
                [&](const std::string& a) {
                  auto tree = json::parse_tree(a);
                  if (!tree.ok() || !tree->is_string()) return false;
                  pictures = tree->get<std::string>();
                  return true;
                });
  // Each address the Viewer showed, loaded afresh (the query keeps it out of
  // the cache) as a picture from the Library window. The responder's 404
  // reads as a failure to load: another origin's status is not the page's
  // to read.
  auto pictures_load = [&](std::string what, std::string query, std::string outcome) {
    steps.native(what + ": the Library window is handed the addresses", [&] {
      platform::shell::gtk::testing::evaluate(shell, "library", "window.__viewerPictures = " + json::Value(pictures).dump() + "; return 'set';",
                                              [](platform::Result<std::string>) {});
      return true;
    });
    steps.in_page(what, "library", R"JS(
      if (!window.__viewerPictures) return null;
      const urls = JSON.parse(window.__viewerPictures);
      const query = )JS" + json::Value(query).dump() + R"JS(;
      const load = (url) => new Promise((done) => {
        const img = new Image();
        img.onload = () => done('loaded');
        img.onerror = () => done('gone');
        img.src = url + query;
      });
      const results = [...new Set(await Promise.all(urls.map(load)))];
      return urls.length > 0 && results.length === 1 ? results[0] : 'mixed';
    )JS",
                  answers(outcome));
  };
  pictures_load("the noted pictures load while the Viewer is shown", "?before", "loaded");
  key("Escape is pressed", XK_Escape);
  full_screen("the page is windowed again", false);
  key("Escape is pressed again", XK_Escape);
  steps.native("the Viewer is put away", [&] { return !vorsel::e2e::window_shown(shell, "viewer"); });
  pictures_load("every noted picture fails once the Viewer is put away", "?after", "gone");
  steps.in_page("View is pressed again", "library", view, answers("pressed"));
  steps.in_page("the page starts on the cover", "viewer", "return document.querySelector('.qm-viewer__cover') ? 'cover' : null;",
                answers("cover"));
  full_screen("the next View shows it windowed", false);
  steps.native("the Viewer is put away for the exports", [&] { return shell.hide("viewer").ok(); });
  // The card's menu, then the export dialog's format.
  // `note` is the chosen format's own line, shown once the choice took.
  auto export_as = [&](std::string what, std::string format, std::string note) {
    steps.in_page(what + ": the dialog is opened", "library", R"JS(
      if (document.querySelector('.qm-export')) return 'open';
      const more = document.querySelector('.qm-card button[aria-label^="More actions"]');
      if (!more) return null;
      if (!document.querySelector('.qm-menu')) more.click();
      const entry = [...document.querySelectorAll('.qm-menu [role=menuitem]')].find((m) => m.textContent === 'Export…');
      if (!entry) return null;
      entry.click();
      return null;
    )JS",
                  answers("open"));
    steps.in_page(what + ": its format is exported", "library", R"JS(
      const wanted = )JS" + json::Value(format).dump() + R"JS(;
      const note = )JS" + json::Value(note).dump() + R"JS(;
      const radio = [...document.querySelectorAll('.qm-export__format')].find((f) => f.querySelector('.qm-export__format-label').textContent === wanted);
      const button = [...document.querySelectorAll('.qm-export button')].find((b) => b.textContent === 'Export…');
      if (!radio || !button) return null;
      const shown = [...document.querySelectorAll('.qm-export__note')].some((n) => n.textContent === note);
      if (!shown) {
        radio.querySelector('input').click();
        return null;
      }
      if (button.disabled) return null;
      button.click();
      return 'pressed';
    )JS",
                  answers("pressed"));
  };
  auto done_line = [&](std::string what) {
    steps.in_page(what + ": the dialog tells the saved file", "library", R"JS(
      const done = document.querySelector('.qm-export__done');
      const problem = document.querySelector('.qm-export__problem');
      if (problem) return 'problem ' + problem.textContent;
      if (!done) return null;
      const line = done.textContent;
      [...document.querySelectorAll('.qm-export button')].find((b) => b.textContent === 'Done').click();
      return line;
    )JS",
                  [](const std::string& a) {
                    auto tree = json::parse_tree(a);
                    return tree.ok() && tree->is_string() && tree->get<std::string>().ends_with(" KB");
                  });
  };
  export_as("as a guide file", "Quellmark Vorsel file", "Opens in Quellmark Vorsel on any device that supports it.");
  done_line("as a guide file");
  steps.native("the guide file is on disk", [&] { return fs::exists(guide_file); });
  export_as("as Markdown", "Markdown", "Saved as a ZIP file with the screenshots.");
  done_line("as Markdown");
  steps.native("the Markdown file is on disk", [&] { return fs::exists(markdown_file); });
  export_as("as a video", "Video", "About 12 seconds long, saved as MP4.");
  std::string refused;
  steps.in_page("as a video: the dialog says videos cannot be made here", "library", R"JS(
      const problem = document.querySelector('.qm-export__problem');
      return problem ? problem.textContent : null;
    )JS",
                [&](const std::string& a) {
                  if (a == "null") return false;
                  refused = a;
                  return true;
                });
  steps.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);

  auto file = qmf::read_qmf_from_file(guide_file);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->guides.size(), 1u);
  EXPECT_EQ(file->guides[0].guide.title, "Send a label");
  EXPECT_EQ(file->media.size(), 3u);
  EXPECT_TRUE(zip_holds(markdown_file, "images/step-01.png"));
  EXPECT_NE(refused.find("Videos cannot be made on"), std::string::npos) << refused;
  EXPECT_FALSE(fs::exists(video_file));
}

TEST(ViewerEndToEnd, ViewAndExport) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("ViewerEndToEnd.OneRun", kStep, "viewer"), 0);
}

}  // namespace viewer_e2e_test
