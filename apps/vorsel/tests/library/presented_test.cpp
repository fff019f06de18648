// The guide the Viewer plays, built from a guide folder: which steps are
// shown and how they are numbered, its apps with their icons, the written
// form, and the picture tokens the Viewer loads them by.

#include "vorsel/library/presented.hpp"

#include <gtest/gtest.h>

#include "library_support.hpp"
#include "platform/desktop/sim.hpp"
#include "recorder/session/capture/records/install.hpp"
#include "recorder/storage/imports.hpp"
#include "recorder/storage/lookups.hpp"
#include "recorder/storage/pictures.hpp"
#include "recorder/storage/run_steps.hpp"
#include "testkit/testkit.hpp"

namespace vorsel::library {
namespace presented_test {

using namespace library_support;
using recorder::records::Mark;
using recorder::records::MarkKind;

constexpr char kDesktop[] = R"({
  "entries": [{"id": "pay.desktop", "name": "Pay", "program": "/usr/bin/pay", "icon": "pay-icon"}],
  "icons": {"pay-icon": {"size": [48, 48], "form": "straight", "colour": "#2060c0ff"}}})";

int status_of(const std::string& url) { return storage::serve_library_picture_at(url).status; }

class PresentedGuide : public ::testing::Test {
 protected:
  testkit::TempFolder store;

  void SetUp() override {
    recorder::capture::step_records::install_step_records();
    platform::desktop::uninstall_for_tests();
    auto desktop = platform::desktop::SimDesktop::from_scenario_text(kDesktop);
    ASSERT_TRUE(desktop.ok());
    ASSERT_TRUE(platform::desktop::install(std::move(*desktop)).ok());
  }
  void TearDown() override {
    storage::forget_presented_pictures();
    platform::desktop::uninstall_for_tests();
    storage::install_guide_steps_to_recorded_steps(nullptr);
    storage::install_step_metadata_writer(nullptr);
  }

  // Four stored steps: two of the Pay app, the second one's frame missing;
  // one without an element whose frame is 0 pixels wide; one unmasked.
  void put_fixture() {
    auto m = guide_manifest("Pay a bill", {"Open Pay", "Gone", "Press Send", "Unmasked"});
    m.v = 2;  // the first version with covered frames
    m.recording.zoomEnabled = false;
    auto& first = m.steps[0];
    first.app = recorder::records::StepApp{"Pay", std::string("pay.desktop"), std::nullopt};
    first.element = recorder::records::Element{};
    first.element->role = "button";
    first.element->name = "Open";
    first.frame.pixelWidth = 200;
    first.frame.pixelHeight = 100;
    // Marks made by hand are burnt into a covered frame.
    first.redactions = {Mark{MarkKind::byHand, 20, 10, 40, 20}, Mark{MarkKind::email, 0, 0, 5, 5}};
    first.frame.file = *storage::covered_frame_name(first.frame.file, 1);
    first.after.push_back({7, "Check the total", std::nullopt, std::nullopt, {}, std::nullopt});
    first.after.push_back({8, "Sign", std::string("with the pen"), std::nullopt, {}, std::string("u-8")});
    m.steps[1].app = first.app;
    auto& third = m.steps[2];
    third.app = first.app;
    third.frame.pixelWidth = 0;
    third.frame.pixelHeight = 50;
    third.redactions = {Mark{MarkKind::byHand, 3, 5, 4, 10}};
    third.frame.file = *storage::covered_frame_name(third.frame.file, 1);
    m.steps[3].redacted = false;
    put_guide(store.path(), id_of('a'), m);
    fs::remove(store.path() / id_of('a') / m.steps[1].frame.file);
  }
};

TEST_F(PresentedGuide, ShowsTheMaskedStepsWithFramesNumberedWithoutGaps) {
  put_fixture();
  auto guide = presented_guide_view(store.path(), id_of('a'));
  ASSERT_TRUE(guide);
  guide->library = Library::folder;
  const json::Ordered written = write_presented_guide(*guide);
  EXPECT_EQ(written["library"], "folder");
  EXPECT_EQ(written["id"], id_of('a'));
  EXPECT_EQ(written["title"], "Pay a bill");
  EXPECT_EQ(written["zoomEnabled"], false);
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"library", "id", "title", "zoomEnabled", "steps", "apps"}));

  const auto& steps = written["steps"];
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0]["index"], 0);
  EXPECT_EQ(steps[0]["seq"], 1);
  EXPECT_EQ(steps[1]["index"], 1);
  EXPECT_EQ(steps[1]["seq"], 3);
  std::vector<std::string> step_keys;
  for (const auto& [key, value] : steps[0].items()) step_keys.push_back(key);
  EXPECT_EQ(step_keys.size(), 21u);
  EXPECT_EQ(step_keys.front(), "index");
  EXPECT_EQ(step_keys.back(), "annotations");

  EXPECT_EQ(steps[0]["element"].dump(), R"({"role":"button","name":"Open","bounds":null})");
  EXPECT_TRUE(steps[1]["element"].is_null());
  // Only the marks made by hand, in percent; a width of 0 divides by 1.
  EXPECT_EQ(steps[0]["frame"]["boxes"].dump(), R"([{"x":10.0,"y":10.0,"width":20.0,"height":20.0}])");
  EXPECT_EQ(steps[1]["frame"]["boxes"].dump(), R"([{"x":300.0,"y":10.0,"width":400.0,"height":20.0}])");
  EXPECT_EQ(steps[0]["after"].dump(),
            R"([{"seq":7,"title":"Check the total","description":null,"link":null,"notes":[]},)"
            R"({"seq":8,"title":"Sign","description":"with the pen","link":null,"notes":[],"uid":"u-8"}])");

  const auto& apps = written["apps"];
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0]["seq"], 1);
  EXPECT_EQ(apps[1]["seq"], 3);
  EXPECT_EQ(apps[0]["key"], "pay.desktop");
  EXPECT_EQ(apps[0]["name"], "Pay");
  ASSERT_TRUE(apps[0]["icon"].is_string()) << apps.dump();
  EXPECT_EQ(apps[0]["icon"], apps[1]["icon"]);
  EXPECT_EQ(apps.dump().find("\"icon\":null"), std::string::npos);
}

TEST_F(PresentedGuide, TokensAnswerUntilTheNextBuildReplacesThem) {
  put_fixture();
  auto first = presented_guide_view(store.path(), id_of('a'));
  ASSERT_TRUE(first);
  const std::string frame = first->steps[0].frame;
  const std::string icon = *first->apps[0].icon;
  for (const auto& url : {frame, icon}) {
    auto served = storage::serve_library_picture_at(url);
    EXPECT_EQ(served.status, 200) << url;
    EXPECT_EQ(served.mime_type, "image/webp");
    EXPECT_EQ(served.headers, (std::vector<std::pair<std::string, std::string>>{{"Cache-Control", "no-store"}}));
  }
  auto second = presented_guide_view(store.path(), id_of('a'));
  ASSERT_TRUE(second);
  EXPECT_NE(second->steps[0].frame, frame);
  EXPECT_NE(*second->apps[0].icon, icon);
  EXPECT_EQ(status_of(frame), 404);
  EXPECT_EQ(status_of(icon), 404);
  EXPECT_EQ(status_of(second->steps[0].frame), 200);
}

TEST_F(PresentedGuide, NothingForAnIdThatIsNoGuideFolder) {
  put_fixture();
  EXPECT_FALSE(presented_guide_view(store.path(), std::string(31, 'a')));
  EXPECT_FALSE(presented_guide_view(store.path(), std::string(31, 'a') + "g"));
  EXPECT_FALSE(presented_guide_view(store.path(), id_of('b')));
}

TEST_F(PresentedGuide, AllStepsUnmaskedGiveNoStepsAndNoApps) {
  auto m = guide_manifest(std::nullopt, {"One", "Two"});
  for (auto& step : m.steps) step.redacted = false;
  put_guide(store.path(), id_of('c'), m);
  auto guide = presented_guide_view(store.path(), id_of('c'));
  ASSERT_TRUE(guide);
  EXPECT_EQ(write_presented_guide(*guide)["steps"].dump(), "[]");
  EXPECT_EQ(write_presented_guide(*guide)["apps"].dump(), "[]");
  EXPECT_EQ(guide->title.rfind("Recording, ", 0), 0u);
}

}  // namespace presented_test
}  // namespace vorsel::library
