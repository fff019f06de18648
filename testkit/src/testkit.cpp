#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

namespace testkit {

LoopThread::LoopThread(bool install, platform::shell::HeadlessShell::Options options) {
  owned_ = std::make_unique<platform::shell::HeadlessShell>(std::move(options));
  shell_ = owned_.get();
  if (install) {
    auto ok = platform::shell::install(std::move(owned_));
    if (!ok) throw std::runtime_error(ok.error().message);
    installed_ = true;
  }
  std::promise<void> ready;
  auto started = ready.get_future();
  thread_ = std::thread([this, &ready] { shell_->run([&ready] { ready.set_value(); }); });
  started.wait();
}

void LoopThread::stop() {
  if (stopped_) return;
  stopped_ = true;
  shell_->post([s = shell_] { s->quit(0); });
  thread_.join();
}

LoopThread::~LoopThread() {
  stop();
  if (installed_) platform::shell::uninstall_for_tests();
}

void LoopThread::on_loop(std::function<void()> fn) {
  std::promise<void> done;
  auto finished = done.get_future();
  if (!shell_->post([&] {
        fn();
        done.set_value();
      })) {
    throw std::runtime_error("the loop has closed");
  }
  finished.wait();
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

platform::shell::Answer wait_answer(std::future<platform::shell::Answer>& answer,
                                    std::chrono::milliseconds timeout) {
  if (answer.wait_for(timeout) != std::future_status::ready) {
    ADD_FAILURE() << "no answer within " << timeout.count() << " ms";
    return platform::shell::Answer{false, json::Value("timed out")};
  }
  return answer.get();
}

}  // namespace testkit
