#pragma once

// What the end-to-end starts of the program's Settings commands share: a
// GTK shell whose one page is a bare Settings page, the program's command
// handler behind it, and a `report` command through which a probe script
// in the page tells the test what it saw.

#include <functional>
#include <optional>
#include <string>

#include "own_process.hpp"
#include "platform/gtk/shell.hpp"
#include "platform/runtime.hpp"
#include "vorsel/dispatch/wiring.hpp"

namespace vorsel::e2e {

// Installs the shell; an error says why it could not be.
inline platform::Status install_settings_page_shell(const std::string& identifier) {
  platform::shell::gtk::Options options;
  options.identifier = identifier;
  options.product_name = "Quellmark Vorsel";
  options.version = "1.5.1";
  options.pages = [](const std::string& path) -> std::optional<platform::shell::gtk::Page> {
    if (path != "/settings.html") return std::nullopt;
    std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>Settings</body></html>";
    return platform::shell::gtk::Page{"text/html", platform::shell::Bytes(html.begin(), html.end()), {}};
  };
  std::string error;
  auto made = platform::shell::gtk::make_shell(std::move(options), &error);
  if (!made) return platform::Error{error};
  return platform::shell::install(std::move(made));
}

// The program's commands, and `report` handed to `on_report`.
inline void route_reports(platform::shell::Shell& shell, std::function<void(json::Value)> on_report) {
  auto program = vorsel::dispatch::make_command_handler(shell, platform::process_runtime(),
                                                        vorsel::dispatch::program_services());
  shell.set_command_handler([program, on_report = std::move(on_report)](platform::shell::Invoke call,
                                                                        platform::shell::Responder responder) {
    if (call.command != "report") {
      program(std::move(call), std::move(responder));
      return;
    }
    on_report(std::get<json::Value>(call.payload));
    responder.resolve(json::Value());
  });
}

}  // namespace vorsel::e2e
