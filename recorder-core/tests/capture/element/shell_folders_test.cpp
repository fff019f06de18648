#include "recorder/capture/element/shell_folders.hpp"

#include <gtest/gtest.h>

#include "platform/system/system.hpp"

namespace recorder::capture::element {
namespace shell_folders_test {

namespace sys = platform::system;

class ShellFolders : public ::testing::Test {
 protected:
  void TearDown() override { sys::uninstall_for_tests(); }
  sys::MemorySystem& install() {
    auto memory = std::make_unique<sys::MemorySystem>();
    auto& kept = *memory;
    EXPECT_TRUE(sys::install(std::move(memory)));
    return kept;
  }
};

TEST_F(ShellFolders, PresentFoldersAreAnsweredAndMissingOnesAreTheFailure) {
  auto& memory = install();
  EXPECT_EQ(*apps_folder_path(), "/usr/share/applications");
  EXPECT_EQ(*program_files_item(), "/opt");
  memory.apps_folder.reset();
  memory.programs_folder.reset();
  EXPECT_FALSE(apps_folder_path());
  EXPECT_FALSE(program_files_item());
}

}  // namespace shell_folders_test
}  // namespace recorder::capture::element
