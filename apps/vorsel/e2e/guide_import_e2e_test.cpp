// Guide files come into the library through the real program on the GTK
// shell and the X11 desktop: started with a `.qmf` argument it brings up
// the Library window and tells it, the Library page takes the file's view
// once and shows it in its import dialog, and Import files the guide into
// the local library, whose folder, manifest and pictures are then read
// from disk; then the user picks another file in
// the system's open dialog over the Library window, sees its guide listed
// as held by the local library, and files it in place of the first; a file
// a later launch hands over shows in the dialog too. The program runs in a
// process of its own.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webp/decode.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "guide_file.hpp"
#include "json/parse.hpp"
#include "page_call.hpp"
#include "qmf/file.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/program/program.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/library_listing.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

namespace guide_import_e2e_test {

namespace fs = std::filesystem;
using platform::shell::Shell;
using vorsel::e2e::answer_of;
using vorsel::e2e::PageCall;

constexpr const char* kStep = "VORSEL_GUIDE_IMPORT_STEP";
const std::string& kGuide = vorsel::e2e::kInvoiceGuide;
using vorsel::e2e::write_guide_file;

// A page step done once its script answers `word`.
vorsel::e2e::PageSteps::Done says(std::string word) {
  return [word = std::move(word)](const std::string& a) {
    auto tree = json::parse_tree(a);
    return tree.ok() && *tree == word;
  };
}

TEST(GuideImportEndToEnd, StartedWithAGuideFile) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of GuideImportEndToEnd.AGuideFileComesIntoTheLibrary";
  const std::string problem = vorsel::e2e::install_x11_program();
  ASSERT_EQ(problem, "");
  const fs::path file = fs::path(std::getenv("XDG_DATA_HOME")) / "Invoices.qmf";
  fs::create_directories(file.parent_path());
  ASSERT_NO_FATAL_FAILURE(write_guide_file(file));
  Shell& shell = platform::shell::get();
  std::atomic<int> told{0};
  shell.add_event_listener("library://import", [&](const json::Value&) { ++told; });

  const fs::path picked = fs::path(std::getenv("XDG_DATA_HOME")) / "Invoices, revised.qmf";
  ASSERT_NO_FATAL_FAILURE(write_guide_file(picked, "Send an invoice, revised"));
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel", file.string()});
  PageCall again("library", "opened_import");
  PageCall nothing("library", "confirm_import",
                   "{ library: 'local', asInFile: true, collection: null, replace: [], skip: [] }");

  vorsel::e2e::PageSteps script(std::chrono::seconds(90));
  script.native("the Library window is made and told", [&] { return shell.has_window("library") && told > 0; });
  script.in_page("the Library page shows the file in its import dialog", "library", R"JS(
    const dialog = document.querySelector('.qm-import');
    if (!dialog) return null;
    const rows = [...dialog.querySelectorAll('.qm-import__guide')].map(
      (r) => r.querySelector('.qm-import__title').textContent + ' / ' + r.querySelector('.qm-import__meta').textContent);
    const chosen = [...dialog.querySelectorAll('.qm-place select')].pop();
    return [dialog.querySelector('h2').textContent, dialog.querySelector('.qm-import__made').textContent,
            chosen.options[chosen.selectedIndex].textContent, ...rows].join(' | ');
  )JS",
                 says("Import 1 guide | This file was created by Quellmark Vorsel 1.5.1 on Linux. | As in the file | "
                      "Send an invoice / 3 steps \u00b7 Billing"));
  script.in_page("Import is pressed", "library", R"JS(
    const button = [...document.querySelectorAll('.qm-import button')].find((b) => b.textContent === 'Import');
    if (!button || button.disabled) return null;
    button.click();
    return 'pressed';
  )JS",
                 says("pressed"));
  script.in_page("the dialog closes with no problem line", "library", R"JS(
    if (document.querySelector('.qm-import')) return null;
    return document.querySelector('.qm-library__problem') ? 'problem' : 'closed';
  )JS",
                 says("closed"));
  script.native("a second ask finds none", [&] { return again.answered(shell); });
  script.native("nothing waits any more", [&] { return nothing.answered(shell); });
  std::string first_manifest;
  script.native("the filed guide is on disk", [&] {
    auto library = recorder::storage::library_dir();
    if (!library) return true;
    auto manifest = recorder::storage::read_guide_manifest(*library, kGuide);
    if (manifest) first_manifest = manifest->second;
    return true;
  });
  // The user opens another file from the Library: the system's open dialog
  // over the Library window, answered as a user would.
  PageCall read("library", "read_import");
  PageCall replaced("library", "confirm_import",
                    "{ library: 'local', asInFile: false, collection: 'Paid', replace: [0], skip: [] }");
  std::string dialog_title;
  bool dialog_over_library = false;
  script.native("the Library page asks for a guide file", [&] {
    (void)read.answered(shell);
    return true;
  });
  script.native("the open dialog is answered", [&] {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* dialog = nullptr;
    for (GList* at = toplevels; at; at = at->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(at->data) && gtk_widget_get_visible(GTK_WIDGET(at->data))) {
        dialog = GTK_WIDGET(at->data);
      }
    }
    g_list_free(toplevels);
    if (!dialog) return false;
    GtkWindow* owner = gtk_window_get_transient_for(GTK_WINDOW(dialog));
    dialog_over_library = owner && owner == platform::shell::gtk::testing::gtk_window_of(shell, "library");
    GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
    if (filter && gtk_file_filter_get_name(filter)) dialog_title = gtk_file_filter_get_name(filter);
    // The chooser selects the file once its folder has loaded.
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    const bool ready = chosen && picked == chosen;
    g_free(chosen);
    if (!ready) {
      (void)gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), picked.c_str());
      return false;
    }
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    return true;
  });
  script.native("its guides are listed", [&] { return read.answered(shell); });
  script.native("the guide replaces the one filed before", [&] { return replaced.answered(shell); });
  // A later launch hands over another file: the running program reads it
  // and the Library page shows it in its import dialog.
  const fs::path handed = fs::path(std::getenv("XDG_DATA_HOME")) / "Invoices, handed.qmf";
  ASSERT_NO_FATAL_FAILURE(write_guide_file(handed, "Send an invoice, handed"));
  const recorder::dispatch::AppHandle app{&shell};
  script.native("a second launch hands over a guide file", [&] {
    recorder::startup::handle_second_instance(app, {"/usr/bin/quellmark-vorsel", handed.string()}, "/tmp");
    return true;
  });
  script.in_page("the Library page shows the handed file", "library", R"JS(
    const dialog = document.querySelector('.qm-import');
    const title = dialog && dialog.querySelector('.qm-import__title');
    return title ? title.textContent : null;
  )JS",
                 says("Send an invoice, handed"));
  script.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(script.failed, "");
  EXPECT_EQ(code, 0);
  // Once for the file the program started with, once for the handed one.
  EXPECT_EQ(told.load(), 2);

  // The page took the view once; the dialog filed it.
  EXPECT_EQ(answer_of(again), nullptr) << again.result();
  EXPECT_EQ(nothing.result().find("nothingWaiting") != std::string::npos, true) << nothing.result();

  // On disk: the guide's folder under its own id, its manifest, and one
  // decodable picture per recorded step.
  auto library = recorder::storage::library_dir();
  ASSERT_TRUE(library);
  ASSERT_FALSE(first_manifest.empty()) << "no guide folder " << kGuide;
  const json::Value tree = json::Value::parse(first_manifest);
  EXPECT_EQ(tree["recording"]["title"], "Send an invoice");
  EXPECT_EQ(recorder::storage::manifest_collection(tree), "Billing");
  ASSERT_EQ(tree["steps"].size(), 2u) << first_manifest;
  std::size_t pictures = 0;
  for (const auto& entry : fs::directory_iterator(*library / kGuide)) {
    if (entry.path().extension() != ".webp") continue;
    const std::string bytes = vorsel::e2e::file_text(entry.path());
    int width = 0, height = 0;
    ASSERT_TRUE(WebPGetInfo(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &width, &height))
        << entry.path();
    std::uint8_t* decoded = WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                           &width, &height);
    ASSERT_NE(decoded, nullptr) << entry.path();
    WebPFree(decoded);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    ++pictures;
  }
  EXPECT_EQ(pictures, 2u);

  // The picked file: listed with the library that holds it now, then filed
  // over the earlier guide under the same id.
  EXPECT_TRUE(dialog_over_library);
  EXPECT_FALSE(dialog_title.empty());
  const json::Value listed = answer_of(read);
  ASSERT_TRUE(listed.is_object()) << read.result();
  ASSERT_EQ(listed["guides"].size(), 1u) << read.result();
  EXPECT_EQ(listed["guides"][0]["title"], "Send an invoice, revised");
  EXPECT_EQ(listed["guides"][0]["inLibraries"], json::Value::array({"local"}));
  EXPECT_EQ(answer_of(replaced), 1) << replaced.result();
  auto now = recorder::storage::read_guide_manifest(*library, kGuide);
  ASSERT_TRUE(now);
  const json::Value revised = json::Value::parse(now->second);
  EXPECT_EQ(revised["recording"]["title"], "Send an invoice, revised");
  EXPECT_EQ(recorder::storage::manifest_collection(revised), "Paid");
  std::size_t guides = 0;
  for (const auto& entry : fs::directory_iterator(*library))
    if (entry.is_directory()) ++guides;
  EXPECT_EQ(guides, 1u) << "replaced, not filed beside";
}

TEST(GuideImportEndToEnd, AGuideFileComesIntoTheLibrary) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("GuideImportEndToEnd.StartedWithAGuideFile", kStep, "guide-import"), 0);
}

}  // namespace guide_import_e2e_test
