// A restart with two real processes: the new one must become the single
// instance instead of handing its launch to the one that is going away.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/system/system.hpp"
#include "recorder/records/words/language.hpp"
#include "testkit/testkit.hpp"

namespace recorder::words {
namespace restart_test {

constexpr const char* kChildFolder = "VORSEL_RESTART_CHILD_FOLDER";
constexpr const char* kIdentifier = "io.quellmark.restart-test";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The restarted program: claims the instance and writes down what it became
// and the command line it was given.
TEST(RestartChild, ClaimsTheInstance) {
  const char* folder = std::getenv(kChildFolder);
  if (!folder) GTEST_SKIP() << "started only by the restart test";
  platform::shell::HeadlessShell shell({folder});
  auto role = shell.single_instance().claim(kIdentifier, {}, folder);
  std::string became = !role ? "failed"
                       : *role == platform::shell::SingleInstance::Role::Primary ? "primary"
                                                                                  : "handed over";
  std::string args;
  for (const auto& a : platform::system::LinuxSystem().command_line()) args += a + "\n";
  std::ofstream(std::filesystem::path(folder) / "result.part") << became << "\n" << args;
  std::filesystem::rename(std::filesystem::path(folder) / "result.part",
                          std::filesystem::path(folder) / "result");
}

TEST(RestartProcess, TheRestartedProgramBecomesTheSingleInstance) {
  testkit::TempFolder folder;
  ASSERT_TRUE(platform::system::install(std::make_unique<platform::system::LinuxSystem>()).ok());
  {
    testkit::LoopThread loop(true, {folder.str()});
    auto role = loop.shell().single_instance().claim(kIdentifier, {}, folder.str());
    ASSERT_TRUE(role.ok()) << role.error().message;
    ASSERT_EQ(*role, platform::shell::SingleInstance::Role::Primary);

    setenv(kChildFolder, folder.str().c_str(), 1);
    restart_process({"/proc/self/exe", "--gtest_filter=RestartChild.*", "--at-login"});
    unsetenv(kChildFolder);

    EXPECT_TRUE(testkit::wait_until([&] { return std::filesystem::exists(folder.path() / "result"); },
                                    std::chrono::seconds(20)));
    EXPECT_EQ(read_file(folder.path() / "result"),
              "primary\n/proc/self/exe\n--gtest_filter=RestartChild.*\n");
  }
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  platform::system::uninstall_for_tests();
}

}  // namespace restart_test
}  // namespace recorder::words
