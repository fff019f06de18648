// Bringing a run's app to the front, or starting it, on the simulated desktop.

#include "recorder/masking/activation.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "system/sim_scenario.hpp"
#include "program_files.hpp"
#include "testkit/testkit.hpp"

namespace recorder::masking {
namespace activation_test {

namespace fs = std::filesystem;
using platform::desktop::Activation;
using Call = platform::desktop::SimDesktop::ActivationCall;

using testing::json_text;

class Activating : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp_.path() / "bin");
    for (const std::string* path : {&editor_, &script_}) {
      std::ofstream(*path) << "#!/bin/sh\n";
      ::chmod(path->c_str(), 0755);
    }
    desk_ = capture::testing::sim_of(R"({
      "processes": [{"pid": 10, "image": )" + json_text(editor_) + R"(}, {"pid": 20, "image": "/usr/bin/other"},
                    {"pid": 30, "image": "/usr/bin/panel"}],
      "windows": [
        {"id": 3, "class": "Shell_TrayWnd", "process": 30, "visible": true, "bounds": [0, 1000, 1920, 40]},
        {"id": 2, "class": "Other", "process": 20, "visible": true, "appWindow": true, "bounds": [0, 0, 800, 600]},
        {"id": 11, "class": "Editor", "process": 10, "visible": true, "owner": 12, "bounds": [10, 10, 200, 100]},
        {"id": 12, "class": "Editor", "process": 10, "visible": true, "appWindow": true, "minimized": true,
         "bounds": [0, 0, 900, 700]}
      ],
      "foreground": 2,
      "registered": {"editor": )" + json_text(editor_) + R"(},
      "entries": [{"id": "org.example.Editor.desktop", "name": "Editor"}]
    })");
  }

  testkit::TempFolder temp_;
  std::string editor_ = (temp_.path() / "bin" / "editor").string();
  std::string script_ = (temp_.path() / "bin" / "install.sh").string();
  std::unique_ptr<platform::desktop::SimDesktop> desk_;
};

TEST_F(Activating, AMinimisedWindowIsRestoredThenActivated) {
  focus_app_window(*desk_, editor_);
  EXPECT_EQ(desk_->restores(), std::vector<platform::desktop::WindowId>{12});
  EXPECT_EQ(desk_->activations(), (std::vector<Call>{{12, Activation::normal}}));
  EXPECT_EQ(desk_->foreground_window(), 12u);
}

TEST_F(Activating, ARefusedActivationIsForcedAndAnAppInFrontIsLeftAlone) {
  desk_->refuse_activation(true);
  focus_app_window(*desk_, editor_);
  EXPECT_EQ(desk_->activations(), (std::vector<Call>{{12, Activation::normal}, {12, Activation::forced}}));
  EXPECT_EQ(desk_->foreground_window(), 12u);
  // Now in front: nothing more happens.
  focus_app_window(*desk_, editor_);
  EXPECT_EQ(desk_->activations().size(), 2u);
  EXPECT_EQ(desk_->restores().size(), 1u);
}

TEST_F(Activating, TheTaskBarAndUnknownAppsAreNeverActivated) {
  focus_app_window(*desk_, "Shell_TrayWnd");
  focus_app_window(*desk_, "/usr/bin/nothing");
  EXPECT_TRUE(desk_->activations().empty());
  EXPECT_TRUE(desk_->restores().empty());
}

TEST_F(Activating, OnlyKnownEntriesAndInstalledProgramsStart) {
  open_app(*desk_, "org.example.Editor.desktop");
  open_app(*desk_, editor_);
  // A script a guide names, a deleted program and an unknown entry start nothing.
  open_app(*desk_, script_);
  open_app(*desk_, (temp_.path() / "bin" / "gone").string());
  open_app(*desk_, "org.example.Unknown.desktop");
  open_app(*desk_, "");
  EXPECT_EQ(desk_->launches(), (std::vector<std::string>{"org.example.Editor.desktop", editor_}));
}

}  // namespace activation_test
}  // namespace recorder::masking
