// One primary per data folder: the lock lives beside the data, so a launch
// with another runtime folder still finds the running program and hands its
// arguments over byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/program_end.hpp"
#include "platform/shell/socket_single_instance.hpp"
#include "testkit/testkit.hpp"

namespace platform::shell {
namespace single_instance_test {

using namespace std::chrono_literals;

struct Handed {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<std::pair<std::vector<std::string>, std::string>> launch;
};

std::string private_folder(const std::filesystem::path& path) {
  std::filesystem::create_directories(path);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

TEST(SingleInstance, TwoRuntimeFoldersOneDataFolderMakeOnePrimaryAndNamesArriveAsGiven) {
  testkit::TempFolder temp;
  const std::string data = (temp.path() / "data" / "io.quellmark.vorsel").string();
  Handed handed;
  SocketSingleInstance primary([](MainTask task) { task(); return true; }, private_folder(temp.path() / "run-a"), data);
  primary.on_second_launch([&](std::vector<std::string> args, std::string cwd) {
    std::lock_guard lock(handed.mutex);
    handed.launch.emplace(std::move(args), std::move(cwd));
    handed.arrived.notify_all();
  });
  auto first = primary.claim("io.quellmark.vorsel", {}, "/");
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_EQ(*first, SingleInstance::Role::Primary);
  struct stat st {};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Latin-1 names, as a file manager on an older disk hands them.
  const std::string file = "/tmp/caf\xe9.qmf";
  const std::string from = "/home/j\xfcrgen";
  SocketSingleInstance second([](MainTask) { return true; }, private_folder(temp.path() / "run-b"), data);
  auto role = second.claim("io.quellmark.vorsel", {"quellmark-vorsel", file, "--at-login"}, from);
  ASSERT_TRUE(role) << role.error().message;
  EXPECT_EQ(*role, SingleInstance::Role::HandedOver);
  std::unique_lock lock(handed.mutex);
  ASSERT_TRUE(handed.arrived.wait_for(lock, 10s, [&] { return handed.launch.has_value(); }));
  EXPECT_EQ(handed.launch->first, (std::vector<std::string>{"quellmark-vorsel", file, "--at-login"}));
  EXPECT_EQ(handed.launch->second, from);
  lock.unlock();

  // Another data folder is another primary, even with the same runtime folder.
  SocketSingleInstance other([](MainTask) { return true; }, private_folder(temp.path() / "run-a"),
                             (temp.path() / "other" / "io.quellmark.vorsel").string());
  auto own = other.claim("io.quellmark.vorsel", {}, "/");
  ASSERT_TRUE(own) << own.error().message;
  EXPECT_EQ(*own, SingleInstance::Role::Primary);
  other.release();
  primary.release();
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// A primary in a child process, which then ends as the program does (its
// last steps, no destructors) or is killed; gives the child's exit status.
int primary_that_ends(const std::string& run, const std::string& data, bool killed) {
  const pid_t child = ::fork();
  if (child == 0) {
    auto* primary = new SocketSingleInstance([](MainTask) { return true; }, run, data);
    auto role = primary->claim("io.quellmark.vorsel", {}, "/");
    if (!role || *role != SingleInstance::Role::Primary) ::_exit(3);
    if (killed) ::_exit(0);
    platform::end_program(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, AQuitLeavesNoSocketNorLockAndAKilledPrimarysAreTakenOver) {
  testkit::TempFolder temp;
  const std::string run = private_folder(temp.path() / "run");
  const std::string data = private_folder(temp.path() / "data");
  ASSERT_EQ(primary_that_ends(run, data, false), 0);
  EXPECT_EQ(names_in(run), std::vector<std::string>{});
  EXPECT_EQ(names_in(data), std::vector<std::string>{});

  // Killed, it leaves both; the next launch takes them over as its own.
  ASSERT_EQ(primary_that_ends(run, data, true), 0);
  EXPECT_EQ(names_in(run).size(), 1u);
  EXPECT_EQ(names_in(data).size(), 1u);
  SocketSingleInstance next([](MainTask) { return true; }, run, data);
  auto role = next.claim("io.quellmark.vorsel", {}, "/");
  ASSERT_TRUE(role) << role.error().message;
  EXPECT_EQ(*role, SingleInstance::Role::Primary);
  next.release();
  EXPECT_EQ(names_in(run), std::vector<std::string>{});
  EXPECT_EQ(names_in(data), std::vector<std::string>{});
}

}  // namespace single_instance_test
}  // namespace platform::shell
