// A library guide's pictures in a real web view: a guide imported from
// two pictures is listed, its cover loads through the program's `qmlib`
// scheme, stops loading once the pictures are forgotten, and the guide is
// read for export, searched and copied.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "label_guide.hpp"
#include "own_process.hpp"
#include "platform/gtk/shell.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "recorder/storage/imports.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/pictures.hpp"
#include "recorder/storage/recording_folder.hpp"
#include "recorder/storage/run_steps.hpp"
#include "vorsel/app.hpp"
#include "vorsel/neighbours.hpp"

using json::Value;
namespace storage = recorder::storage;

namespace library_pictures_e2e_test {

using namespace platform::shell;

constexpr std::chrono::seconds kPageWait{20};

// A page that loads one picture address and reports how it went.
std::string picture_page(const std::string& address) {
  return "<!doctype html><html><body><script>"
         "var i = new Image();"
         "function report(found) { webkit.messageHandlers.quellmark.postMessage("
         "{ op: 'invoke', name: 'report', json: JSON.stringify(found) }); }"
         "i.onload = function () { report({ loaded: true, width: i.naturalWidth, height: i.naturalHeight }); };"
         "i.onerror = function () { report({ loaded: false }); };"
         "i.src = '" + address + "';"
         "</script></body></html>";
}

struct PictureSite {
  std::map<std::string, std::string> pages;
  std::vector<Value> reports;
  std::unique_ptr<Shell> shell;
  int windows = 0;

  void start() {
    gtk::Options options;
    options.identifier = "io.quellmark.vorsel-e2e";
    options.product_name = "Quellmark Vorsel";
    options.version = "1.5.1";
    options.pages = [this](const std::string& path) -> std::optional<gtk::Page> {
      auto found = pages.find(path);
      if (found == pages.end()) return std::nullopt;
      return gtk::Page{"text/html", Bytes(found->second.begin(), found->second.end()), {}};
    };
    std::string error;
    shell = gtk::make_shell(std::move(options), &error);
    ASSERT_TRUE(shell) << error;
    // The scheme as the program's builder hook registers it.
    vorsel::program_hooks(storage::library_picture_responder()).extend_builder(*shell);
    shell->set_command_handler([this](Invoke call, Responder responder) {
      if (call.command == "report") reports.push_back(std::get<Value>(call.payload));
      responder.resolve(Value());
    });
  }

  Value load(const std::string& address) {
    const std::string path = "/picture-" + std::to_string(++windows) + ".html";
    pages[path] = picture_page(address);
    WindowSpec window_spec;
    window_spec.label = "picture" + std::to_string(windows);
    window_spec.url = path.substr(1);
    window_spec.width = 320;
    window_spec.height = 240;
    EXPECT_TRUE(shell->create_window(window_spec));
    EXPECT_TRUE(shell->show(window_spec.label));
    const std::size_t wanted = reports.size() + 1;
    EXPECT_TRUE(vorsel::e2e::pump_until([&] { return reports.size() >= wanted; }, kPageWait)) << address;
    return reports.size() >= wanted ? reports[wanted - 1] : Value::object();
  }
};

TEST(LibraryPicturesInWebViews, AnImportedGuidesCoverLoadsUntilThePicturesAreForgotten) {
  std::string folder = (std::filesystem::temp_directory_path() / "vorsel-library-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::filesystem::path library = std::filesystem::path(folder) / "library";
  // The program's own conversion and metadata writer, as start-up installs them.
  vorsel::install_program_neighbours();
  storage::forget_library_pictures();

  const auto guide = vorsel::e2e::label_guide();
  auto stored = storage::store_server_guide_folder(library, guide, 1'800'000'000'000, false);
  ASSERT_TRUE(std::holds_alternative<std::string>(stored));
  const std::string id = std::get<std::string>(stored);

  auto listed = storage::list_folder_guides({library});
  ASSERT_EQ(listed.at(0).size(), 1u);
  const auto& row = listed[0][0];
  EXPECT_EQ(row.id, id);
  EXPECT_EQ(row.title, "Print a label");
  EXPECT_EQ(row.steps, 2u);
  EXPECT_EQ(row.collection, "Office");
  EXPECT_TRUE(row.runsHere);
  ASSERT_TRUE(row.cover);

  PictureSite site;
  site.start();
  auto loaded = site.load(*row.cover);
  EXPECT_EQ(loaded["loaded"], true) << loaded.dump();
  EXPECT_EQ(loaded["width"], 64);
  EXPECT_EQ(loaded["height"], 48);
  auto other_form = site.load("qmlib://localhost/" + row.cover->substr(23));
  EXPECT_EQ(other_form["loaded"], true) << other_form.dump();

  storage::forget_library_pictures();
  auto forgotten = site.load(*row.cover);
  EXPECT_EQ(forgotten["loaded"], false) << forgotten.dump();

  auto read = storage::read_folder_guide(library, id);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->steps.size(), 2u);
  EXPECT_EQ(read->collection, "Office");
  EXPECT_TRUE(storage::unredacted_step_numbers(read->steps).empty());
  const auto metadata = storage::step_metadata_of(
      storage::draft_step_of(read->steps[1].first, read->steps[1].second, 1), read->system);
  EXPECT_EQ(metadata["app"]["name"], "Label Printer") << metadata.dump();
  EXPECT_EQ(metadata["action"], "click") << metadata.dump();
  auto hits = storage::search_folder_guides(library, " PRESS ");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(storage::folder_hit_json(hits[0]).dump(),
            R"({"id":")" + id + R"(","step":{"number":2,"title":"Press print"}})");
  auto copy = storage::copy_guide_folder(library, id);
  ASSERT_TRUE(copy.ok());
  auto again = storage::list_folder_guides({library});
  ASSERT_EQ(again.at(0).size(), 2u);
  bool copy_listed = false;
  for (const auto& listed_row : again[0]) {
    if (listed_row.id != *copy) continue;
    copy_listed = true;
    EXPECT_EQ(listed_row.title, "Copy of Print a label");
    EXPECT_EQ(storage::listed_guide_json(listed_row)["collection"], "Office");
  }
  EXPECT_TRUE(copy_listed);
  for (const char* file : {"manifest.json", "step-000001.webp", "step-000002.webp"})
    EXPECT_TRUE(std::filesystem::is_regular_file(library / *copy / file)) << file;
  auto cover = site.load(*again[0][0].cover);
  EXPECT_EQ(cover["loaded"], true) << cover.dump();
  storage::install_guide_steps_to_recorded_steps(nullptr);
  storage::install_step_metadata_writer(nullptr);
  std::filesystem::remove_all(folder);
}

}  // namespace library_pictures_e2e_test
