#pragma once

// A user's steps on the running program's loop: each runs again every 50 ms
// until it answers true, then the next; the loop quits with 0 after the
// last, or with 1 when the whole takes longer than its deadline.

#include <glib.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell/shell.hpp"

namespace vorsel::e2e {

class Script {
 public:
  using Step = std::function<bool()>;
  void then(std::string what, Step step) { steps_.push_back({std::move(what), std::move(step)}); }
  void start(platform::shell::Shell& shell) {
    shell_ = &shell;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    g_timeout_add(50, +[](gpointer self) -> gboolean { return static_cast<Script*>(self)->tick(); }, this);
  }
  // Empty, or the step the deadline caught.
  std::string failed;

 private:
  gboolean tick() {
    if (next_ == steps_.size()) return G_SOURCE_REMOVE;
    if (std::chrono::steady_clock::now() > deadline_) {
      failed = "timed out at: " + steps_[next_].first;
      shell_->quit(1);
      return G_SOURCE_REMOVE;
    }
    if (!steps_[next_].second()) return G_SOURCE_CONTINUE;
    if (++next_ == steps_.size()) {
      shell_->quit(0);
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }
  std::vector<std::pair<std::string, Step>> steps_;
  std::size_t next_ = 0;
  platform::shell::Shell* shell_ = nullptr;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace vorsel::e2e
