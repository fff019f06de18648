// The setup marker in the data folder: made with its folders, gone again,
// and never a failure.

#include "recorder/program/setup_marker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/system/system.hpp"
#include "testkit/testkit.hpp"

namespace setup_marker_test {

constexpr const char* kId = "io.quellmark.marker-test";

TEST(SetupMarker, IsMadeWithItsFoldersAndRemovedAgain) {
  testkit::TempFolder folder;
  auto system = std::make_unique<platform::system::MemorySystem>();
  system->data_home = (folder.path() / "missing" / "data").string();
  platform::system::uninstall_for_tests();
  ASSERT_TRUE(platform::system::install(std::move(system)));

  const auto path = recorder::startup::setup_marker_path(kId);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, folder.path() / "missing" / "data" / kId / "setup-under-way");
  EXPECT_FALSE(recorder::startup::setup_under_way(kId));
  recorder::startup::mark_setup_under_way(kId);
  EXPECT_TRUE(recorder::startup::setup_under_way(kId));
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the data folder is the user's alone";
  recorder::startup::mark_setup_under_way(kId);  // again: still one marker
  EXPECT_TRUE(recorder::startup::setup_under_way(kId));
  recorder::startup::clear_setup_marker(kId);
  EXPECT_FALSE(recorder::startup::setup_under_way(kId));
  recorder::startup::clear_setup_marker(kId);  // a missing marker is no failure

  // A marker whose folder cannot be made is simply not there.
  std::filesystem::remove_all(folder.path() / "missing");
  std::ofstream(folder.path() / "missing") << "a file where the folder would go";
  recorder::startup::mark_setup_under_way(kId);
  EXPECT_FALSE(recorder::startup::setup_under_way(kId));
  platform::system::uninstall_for_tests();
}

TEST(SetupMarker, WithoutASystemThereIsNoMarkerPath) {
  platform::system::uninstall_for_tests();
  EXPECT_FALSE(recorder::startup::setup_marker_path(kId));
  EXPECT_FALSE(recorder::startup::setup_under_way(kId));
  recorder::startup::mark_setup_under_way(kId);
  recorder::startup::clear_setup_marker(kId);
}

}  // namespace setup_marker_test
