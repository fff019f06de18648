#pragma once

// The app's command dispatcher: the 63 commands of the library, guide
// files, the library server, AI and the viewer. It has no handler of its own
// in the shell; the recorder's dispatcher offers it every name of its
// command paths first.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime.hpp"
#include "platform/shell/shell.hpp"
#include "platform/system/system.hpp"
#include "recorder/program/command.hpp"

namespace recorder::settings {
class Service;
}
namespace libclient {
class Service;
}
namespace vorsel {
namespace library {
class Service;
}
namespace files {
class Service;
}
namespace server {
class Service;
}
namespace ai {
class Service;
}
namespace run {
class Service;
}
}  // namespace vorsel

namespace vorsel::dispatch {

using recorder::dispatch::AppHandle;
using recorder::dispatch::Request;

struct Services {
  library::Service* library = nullptr;
  files::Service* files = nullptr;
  server::Service* server = nullptr;
  ai::Service* ai = nullptr;
  run::Service* run = nullptr;
  libclient::Service* finder = nullptr;
  // The full-resolution preference.
  recorder::settings::Service* settings = nullptr;
  // Where `computer_name` reads the computer's name; none: the installed system.
  const platform::system::System* system = nullptr;
};

class AppCall {
 public:
  AppCall(const Services* services, platform::shell::Shell* shell) : services_(services), shell_(shell) {}
  platform::shell::Shell* shell() const { return shell_; }
  AppHandle app() const { return AppHandle{shell_}; }

  library::Service& library() const { return need(services_->library); }
  files::Service& files() const { return need(services_->files); }
  server::Service& server() const { return need(services_->server); }
  ai::Service& ai() const { return need(services_->ai); }
  run::Service& run() const { return need(services_->run); }
  libclient::Service& finder() const { return need(services_->finder); }
  recorder::settings::Service& settings() const { return need(services_->settings); }
  const platform::system::System& system() const;

 private:
  template <class S>
  static S& need(S* service) {
    if (service == nullptr) recorder::dispatch::unwired();
    return *service;
  }
  const Services* services_;
  platform::shell::Shell* shell_;
};

using AppTable = recorder::dispatch::Table<AppCall>;

// The 63 commands, built once.
const AppTable& app_commands();

// "unit :: name" for every app command, as the recorder's dispatcher walks them.
std::vector<std::string> app_command_paths();

class AppDispatcher {
 public:
  AppDispatcher(Services services, platform::shell::Shell* shell, platform::Runtime* runtime);

  // invoke_dispatch: true when the name is an app command (the request is
  // then taken and answered, now or by a task); false leaves it untouched.
  bool invoke_dispatch(Request& request) const;

  const recorder::dispatch::Command<AppCall>* find(std::string_view name) const;

 private:
  Services services_;
  platform::shell::Shell* shell_;
  platform::Runtime* runtime_;
  std::array<std::vector<const recorder::dispatch::Command<AppCall>*>, 23> by_length_;
};

// The computer's name for `computer_name`: "" when the system has none or it
// is not valid UTF-8.
std::string computer_name_text(const platform::system::System& system);

}  // namespace vorsel::dispatch
