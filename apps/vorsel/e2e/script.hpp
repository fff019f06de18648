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

#include "platform/gtk/testing.hpp"
#include "platform/shell/shell.hpp"

namespace vorsel::e2e {

class Script {
 public:
  using Step = std::function<bool()>;
  void then(std::string what, Step step) { steps_.push_back({std::move(what), std::move(step)}); }
  void start(platform::shell::Shell& shell, std::chrono::seconds within = std::chrono::seconds(60)) {
    shell_ = &shell;
    deadline_ = std::chrono::steady_clock::now() + within;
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

// Steps on the loop, each run again every 100 ms until it is done: a page
// step evaluates its script in one window and hands the answer on.
class PageSteps {
 public:
  explicit PageSteps(std::chrono::seconds within = std::chrono::seconds(60)) : within_(within) {}
  using Done = std::function<bool(const std::string&)>;
  void in_page(std::string what, std::string window, std::string script, Done done) {
    steps_.push_back({std::move(what), std::move(window), std::move(script), std::move(done), nullptr});
  }
  void native(std::string what, std::function<bool()> act) {
    steps_.push_back({std::move(what), {}, {}, {}, std::move(act)});
  }
  void start(platform::shell::Shell& shell) {
    shell_ = &shell;
    deadline_ = std::chrono::steady_clock::now() + within_;
    g_timeout_add(100, +[](gpointer self) -> gboolean { return static_cast<PageSteps*>(self)->tick(); }, this);
  }
  std::string failed;

 private:
  struct Step {
    std::string what, window, script;
    Done done;
    std::function<bool()> act;
  };
  gboolean tick() {
    if (next_ == steps_.size()) return G_SOURCE_REMOVE;
    if (std::chrono::steady_clock::now() > deadline_) {
      failed = "timed out at: " + steps_[next_].what + " (last answer " + last_ + ")";
      shell_->quit(1);
      return G_SOURCE_REMOVE;
    }
    Step& step = steps_[next_];
    if (step.act) {
      if (step.act()) advance();
      return next_ == steps_.size() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }
    if (waiting_) return G_SOURCE_CONTINUE;
    waiting_ = true;
    platform::shell::gtk::testing::evaluate(*shell_, step.window, step.script,
                                            [this](platform::Result<std::string> answer) {
                                              waiting_ = false;
                                              last_ = answer ? *answer : "error " + answer.error().message;
                                              if (answer && steps_[next_].done(*answer)) advance();
                                            });
    return G_SOURCE_CONTINUE;
  }
  void advance() {
    if (++next_ == steps_.size()) shell_->quit(0);
  }
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  bool waiting_ = false;
  std::string last_;
  platform::shell::Shell* shell_ = nullptr;
  std::chrono::seconds within_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace vorsel::e2e
