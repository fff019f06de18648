// Starts the real program and talks to it as a user's shell would.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/testkit.hpp"
#include "vorsel/app.hpp"

extern char** environ;

namespace program_test {

struct Process {
  pid_t pid = -1;
  std::string out_path;

  static Process start(const std::vector<std::string>& args, const std::string& runtime_dir,
                       const std::string& out_path, const std::string& cwd = "/") {
    Process p;
    p.out_path = out_path;
    std::vector<std::string> env_strings = {"XDG_RUNTIME_DIR=" + runtime_dir, "HOME=" + runtime_dir,
                                            "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    for (auto& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> argv_strings = {VORSEL_PROGRAM};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    int rc = posix_spawn(&p.pid, VORSEL_PROGRAM, &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) p.pid = -1;
    return p;
  }

  std::string output() const {
    std::ifstream in(out_path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The exit code, or -1 when it did not exit in time (then it is killed).
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    int status = 0;
    bool exited = testkit::wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!exited) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// The whole program loading on a busy two-core machine can take seconds.
constexpr std::chrono::seconds kStart{30};

TEST(Program, QuitsCleanlyOnRequest) {
  testkit::TempFolder dir;
  auto first = Process::start({}, dir.str(), dir.str() + "/first.out");
  ASSERT_GT(first.pid, 0);
  ASSERT_TRUE(testkit::wait_until([&] { return first.output().find("is running") != std::string::npos; }, kStart));
  EXPECT_NE(first.output().find("Quellmark Vorsel 1.5.1 is running"), std::string::npos);
  kill(first.pid, SIGTERM);
  EXPECT_EQ(first.wait(), 0);
}

TEST(Program, ASecondLaunchHandsItsArgumentsAndFolderToTheFirst) {
  testkit::TempFolder dir;
  auto first = Process::start({}, dir.str(), dir.str() + "/first.out");
  ASSERT_GT(first.pid, 0);
  ASSERT_TRUE(testkit::wait_until([&] { return first.output().find("is running") != std::string::npos; }, kStart));

  auto second = Process::start({"guide.qmf", "--at-login"}, dir.str(), dir.str() + "/second.out", dir.str());
  EXPECT_EQ(second.wait(), 0);
  EXPECT_NE(second.output().find("handed to it"), std::string::npos) << second.output();
  std::string expected = "handed over 2 argument(s) from " + dir.str();
  EXPECT_TRUE(testkit::wait_until([&] { return first.output().find(expected) != std::string::npos; }))
      << first.output();

  kill(first.pid, SIGINT);
  EXPECT_EQ(first.wait(), 0);
}

}  // namespace program_test
