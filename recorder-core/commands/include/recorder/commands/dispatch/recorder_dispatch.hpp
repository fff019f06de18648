#pragma once

// The recorder's command dispatcher: the one command handler the shell
// holds. It offers each call first to the app's dispatcher when the name is
// one of the app's command paths, and otherwise matches its own 91 commands.

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime.hpp"
#include "platform/shell/shell.hpp"
#include "recorder/program/command.hpp"
#include "recorder/program/services.hpp"

namespace recorder::dispatch {

// What a recorder command's body is given: the owners, the shell, and the
// window the call came from.
class RecorderCall {
 public:
  RecorderCall(const Services* services, platform::shell::Shell* shell, std::string window)
      : services_(services), shell_(shell), window_(std::move(window)) {}

  platform::shell::Shell* shell() const { return shell_; }
  AppHandle app() const { return AppHandle{shell_}; }
  const std::string& window() const { return window_; }

  settings::Service& settings() const { return need(services_->settings); }
  session::Service& session() const { return need(services_->session); }
  capture::Service& capture() const { return need(services_->capture); }
  masking::Service& masking() const { return need(services_->masking); }
  steps::Service& steps() const { return need(services_->steps); }
  review::Service& review() const { return need(services_->review); }
  runs::Service& runs() const { return need(services_->runs); }
  updates::Service& updates() const { return need(services_->updates); }
  windows::Service& windows() const { return need(services_->windows); }

 private:
  template <class S>
  static S& need(S* service) {
    if (service == nullptr) unwired();
    return *service;
  }
  const Services* services_;
  platform::shell::Shell* shell_;
  std::string window_;
};

using RecorderTable = Table<RecorderCall>;

// The 91 commands, built once.
const RecorderTable& recorder_commands();

// The part of an app command path that names the command: after the last
// "::", with Unicode white space trimmed from both ends.
std::string_view app_path_name(std::string_view path);

// Takes the request (moving from it) only when it answers true.
using AppHandler = std::function<bool(Request&)>;

class RecorderDispatcher {
 public:
  struct Options {
    std::vector<std::string> app_command_paths;
    AppHandler app_handler;
    Services services;
    platform::shell::Shell* shell = nullptr;
    platform::Runtime* runtime = nullptr;
  };
  explicit RecorderDispatcher(Options options);

  // recorder_invoke_dispatch: true when the call was taken (and has been
  // answered, or will be by a task that owns it); false leaves the request
  // untouched for the shell to refuse.
  bool dispatch(Request& request) const;

  // Where a name goes, without allocating.
  struct Route {
    bool app = false;
    const Command<RecorderCall>* command = nullptr;
  };
  Route route(std::string_view name) const;

 private:
  Options options_;
  // The recorder's commands by name length, for a lookup that compares
  // whole names of one length only.
  std::array<std::vector<const Command<RecorderCall>*>, 32> by_length_;
};

// "Command N not found".
std::string not_found_sentence(std::string_view command);

// The shell's one command handler around a dispatcher: a call the
// dispatcher does not take is refused as not found.
platform::shell::CommandHandler command_handler(std::shared_ptr<const RecorderDispatcher> dispatcher);

}  // namespace recorder::dispatch
