#include "recorder/session/capture/records/step_metadata.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "platform/desktop/sim.hpp"

namespace step_metadata_test {

using namespace recorder::capture::step_records;
using recorder::records::Outcome;
using recorder::records::PercentBox;
using recorder::records::Verb;
using recorder::storage::DraftStep;
using recorder::storage::GuideElement;
using recorder::storage::SurfaceKind;

const std::string kAgent = "quellmark-desktop/1.5.1 windows";

DraftStep click_step() {
  DraftStep step;
  step.wording.verb = Verb::click;
  step.zoom.clickX = 12.5;
  step.zoom.clickY = 40;
  step.zoom.targetRect = PercentBox{10, 35, 5, 10};
  return step;
}

GuideElement element(std::string role, std::optional<std::string> name) {
  GuideElement e;
  e.role = std::move(role);
  e.name = std::move(name);
  return e;
}

std::string metadata_text(const DraftStep& step, const std::optional<recorder::manifest::System>& system = {}) {
  return write_step_metadata(step, system, kAgent).dump();
}

TEST(StepMetadata, EachKindOfStepSaysWhatItDidAndOnWhat) {
  struct Case {
    const char* what;
    std::function<void(DraftStep&)> make;
    std::string expected;
  };
  const std::string base = R"("captureAgent":"quellmark-desktop/1.5.1 windows",)";
  const Case cases[] = {
      {"a key step on a named element",
       [](DraftStep& s) {
         s.wording.verb = Verb::key;
         s.element = element("AXButton", "Save");
         s.element->identifier = "save";
         s.element->surface = SurfaceKind::dialog;
         s.element->switched = true;
         s.zoom.zoom = true;
         s.zoom.zoomRegion = PercentBox{0, 0, 50, 50};
         s.wording.outcome = Outcome::dialog;
       },
       R"({"action":"key",)" + base +
           R"("kind":"slideshow","outcome":{"kind":"dialog"},"targetLabel":"Save","zoom":true,)"
           R"("zoomRegion":{"height":50.0,"width":50.0,"x":0.0,"y":0.0}})"},
      {"typing into an unnamed secure field",
       [](DraftStep& s) {
         s.wording.verb = Verb::type;
         s.element = element("AXTextField", std::nullopt);
         s.element->secure = true;
         s.element->identifier = "pw";
         s.element->section = "Sign in";
         s.element->surface = SurfaceKind::dialog;
       },
       R"({"action":"type",)" + base +
           R"("clickX":12.5,"clickY":40.0,"context":{"surface":{"kind":"dialog"}},"fieldKind":"password",)"
           R"("kind":"slideshow","targetLabel":"password field",)"
           R"("targetRect":{"height":10.0,"width":5.0,"x":10.0,"y":35.0}})"},
      {"typing into an unnamed plain field",
       [](DraftStep& s) {
         s.wording.verb = Verb::type;
         s.element = element("AXTextField", std::nullopt);
         s.zoom.targetRect.reset();
       },
       R"({"action":"type",)" + base +
           R"("clickX":12.5,"clickY":40.0,"kind":"slideshow","targetRole":"AXTextField","typedText":"typed text"})"},
      {"typing into Search",
       [](DraftStep& s) {
         s.wording.verb = Verb::type;
         s.element = element("AXTextField", "Search");
         s.zoom.targetRect.reset();
       },
       R"({"action":"type",)" + base +
           R"("clickX":12.5,"clickY":40.0,"kind":"slideshow","targetLabel":"Search","targetRole":"AXTextField",)"
           R"("typedText":"typed into Search"})"},
      {"an empty name with a blank role and identifier",
       [](DraftStep& s) {
         s.element = element(" \t", "");
         s.element->identifier = "  ";
         s.zoom.targetRect.reset();
       },
       R"({"action":"click",)" + base + R"("clickX":12.5,"clickY":40.0,"kind":"slideshow","targetLabel":""})"},
      {"a switch turned on with twelve siblings in an app without key",
       [](DraftStep& s) {
         s.element = element(" AXCheckBox ", "Wi-Fi");
         s.element->switched = true;
         s.element->near = "n1";
         for (int i = 0; i < 12; ++i) s.element->siblings.push_back("s" + std::to_string(i));
         s.zoom.targetRect.reset();
         s.wording.appName = " Editor ";
         s.wording.appVersion = "  ";
       },
       R"({"action":"click","app":{"key":"Editor","kind":"app","name":"Editor"},)" + base +
           R"("clickX":12.5,"clickY":40.0,"context":{"near":"n1","siblings":["s0","s1","s2","s3","s4","s5","s6","s7"]},)"
           R"("kind":"slideshow","targetLabel":"Wi-Fi","targetRole":"AXCheckBox","targetState":"on"})"},
      {"the same switch on a typing step",
       [](DraftStep& s) {
         s.wording.verb = Verb::type;
         s.element = element("AXCheckBox", "Wi-Fi");
         s.element->switched = true;
         s.zoom.targetRect.reset();
         s.wording.appName = "Editor";
         s.wording.appKey = " ed.key ";
         s.wording.appVersion = " 2.0 ";
       },
       R"({"action":"type","app":{"key":" ed.key ","kind":"app","name":"Editor","version":"2.0"},)" + base +
           R"("clickX":12.5,"clickY":40.0,"kind":"slideshow","targetLabel":"Wi-Fi","targetRole":"AXCheckBox",)"
           R"("typedText":"typed into Wi-Fi"})"},
  };
  for (const auto& c : cases) {
    DraftStep step = click_step();
    c.make(step);
    EXPECT_EQ(metadata_text(step), c.expected) << c.what;
  }
}

TEST(StepMetadata, LabelsAreCutToTheCapWithoutSplittingACharacter) {
  struct Case {
    const char* what;
    std::string name;
    std::size_t label_bytes;
  };
  const std::string clef = "\xF0\x9D\x84\x9E";  // two UTF-16 units
  const Case cases[] = {
      {"161 characters", std::string(161, 'a'), 160},
      {"a pair starting at unit 160", std::string(159, 'a') + clef, 159},
      {"a pair ending at unit 160", std::string(158, 'a') + clef, 158 + 4},
  };
  for (const auto& c : cases) {
    DraftStep step = click_step();
    step.wording.verb = Verb::type;
    step.element = element("AXTextField", c.name);
    const auto metadata = write_step_metadata(step, std::nullopt, kAgent);
    EXPECT_EQ(metadata["targetLabel"].get<std::string>().size(), c.label_bytes) << c.what;
    EXPECT_EQ(metadata["typedText"].get<std::string>(), ("typed into " + c.name).substr(0, 255)) << c.what;
  }
}

TEST(StepMetadata, TheEnvironmentComesFromTheSystemAndTheRecordedArea) {
  DraftStep step = click_step();
  step.zoom.targetRect.reset();
  step.displayRect = {0, 0, 1280.4, 720};
  recorder::manifest::System system{"windows", "10.0.22631", recorder::manifest::Theme::dark, "de-DE"};
  EXPECT_EQ(write_step_metadata(step, system, kAgent)["environment"].dump(),
            R"({"language":"de-DE","os":{"name":"windows","version":"10.0.22631"},"theme":"dark",)"
            R"("window":{"height":720,"width":1280}})");
}

TEST(StepMetadata, TheGuideMetadataWritesZoomOnlyWhenOff) {
  EXPECT_EQ(write_guide_metadata(kAgent, false, true).dump(),
            R"({"bubbleTheme":"dark","captureAgent":"quellmark-desktop/1.5.1 windows","pointerContrast":"dark",)"
            R"("pointerSize":"md","pointerStyle":"dot"})");
  EXPECT_EQ(write_guide_metadata(kAgent, true, false).dump(),
            R"({"bubbleTheme":"light","captureAgent":"quellmark-desktop/1.5.1 windows","pointerContrast":"light",)"
            R"("pointerSize":"md","pointerStyle":"dot","zoomEnabled":false})");
}

TEST(StepMetadata, TheCaptureAgentNamesTheSystemTheProgramRunsOn) {
  EXPECT_EQ(capture_agent_text("1.5.1", std::string(200, 'x')).size(), 120u);
  for (const char* os : {"windows", "linux"}) {
    auto desktop = std::make_unique<platform::desktop::SimDesktop>();
    desktop->set_system({os, std::nullopt, std::nullopt});
    const bool had = platform::desktop::installed();
    if (had) GTEST_SKIP() << "a desktop is installed already";
    ASSERT_TRUE(platform::desktop::install(std::move(desktop)));
    EXPECT_EQ(program_capture_agent(), std::string("quellmark-desktop/1.5.1 ") + os);
    EXPECT_EQ(write_step_metadata(click_step(), std::nullopt)["captureAgent"], program_capture_agent());
    platform::desktop::uninstall_for_tests();
  }
}

}  // namespace step_metadata_test
