#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/shell/headless.hpp"
#include "testkit/temp_folder.hpp"

namespace testkit {

// A headless shell whose loop runs on a thread of its own for the test's
// life, so that tests can post from anywhere and wait for answers. The shell
// is installed as the process's shell unless `install` is false.
class LoopThread {
 public:
  explicit LoopThread(bool install = true,
                      platform::shell::HeadlessShell::Options options = {});
  ~LoopThread();  // quits the loop, waits for it, uninstalls the shell

  platform::shell::HeadlessShell& shell() { return *shell_; }
  // Runs `fn` on the loop thread and waits for it.
  void on_loop(std::function<void()> fn);
  // Quits the loop and waits until it has closed.
  void stop();

 private:
  platform::shell::HeadlessShell* shell_ = nullptr;
  std::unique_ptr<platform::shell::HeadlessShell> owned_;
  bool installed_ = false;
  std::thread thread_;
  bool stopped_ = false;
};

// Polls `condition` until it holds or `timeout` passes; answers whether it held.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The answer of a command future, waiting at most `timeout`; fails the test on a time-out.
platform::shell::Answer wait_answer(std::future<platform::shell::Answer>& answer,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace testkit
