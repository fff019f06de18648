#pragma once

// What the program's end-to-end tests share beside a shell: running the
// main loop until something has happened, and running one test of this
// program again as a process of its own, for the starts that must own a
// process (its shell, its language, its access check are settled once).

#include <cstdio>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace vorsel::e2e {

// Runs the default main context until `done` holds or `timeout` passes;
// answers `done()`.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

// Runs this test program again with only `test` (a gtest filter), after
// `prepare` has set the child's environment; answers its exit status, 128
// when it did not exit.
inline int run_in_own_process(const std::string& test, const std::function<void()>& prepare) {
  pid_t pid = fork();
  if (pid == 0) {
    prepare();
    const std::string filter = "--gtest_filter=" + test;
    execl("/proc/self/exe", "vorsel-app_e2e_tests", filter.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) std::fprintf(stderr, "%s ended by signal %d\n", test.c_str(), WTERMSIG(status));
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace vorsel::e2e
