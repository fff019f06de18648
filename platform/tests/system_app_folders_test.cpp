#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "platform/system/system.hpp"

namespace platform::system {
namespace system_app_folders_test {

namespace fs = std::filesystem;

// $XDG_DATA_DIRS set for the test and put back after it.
class AppFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* was = ::getenv("XDG_DATA_DIRS")) saved_ = was;
    base_ = fs::temp_directory_path() / ("app-folders-" + std::to_string(::getpid()));
    fs::create_directories(base_ / "empty");
    fs::create_directories(base_ / "second/applications");
    fs::create_directories(base_ / "third/applications");
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_DATA_DIRS", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_DIRS");
    }
    fs::remove_all(base_);
  }
  std::string at(const char* name) const { return (base_ / name).string(); }

  std::optional<std::string> saved_;
  fs::path base_;
};

TEST_F(AppFolders, TheFirstDataFolderHoldingApplicationsAnswersAndNoneIsTheFailure) {
  LinuxSystem linux_system;
  const std::string dirs = "relative:" + at("empty") + "::" + at("second") + "/:" + at("third");
  ::setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
  EXPECT_EQ(*linux_system.installed_apps_folder(), at("second") + "/applications");

  ::setenv("XDG_DATA_DIRS", at("empty").c_str(), 1);
  EXPECT_FALSE(linux_system.installed_apps_folder());
}

}  // namespace system_app_folders_test
}  // namespace platform::system
