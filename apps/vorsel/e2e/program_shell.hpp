#pragma once

// The program's own GTK shell for an end-to-end start: made from the
// context's identity, installed, prepared as the program prepares it
// (access check, stored pages, default icon, the context-menu blocker) and
// given the language settled from the stored preference, else the locale.

#include <string>

#include "platform/gtk/shell.hpp"
#include "vorsel/app.hpp"

namespace vorsel::e2e {

// Installs the shell; an error says why it could not be.
inline platform::Status install_program_shell(const AppContext& context) {
  platform::shell::gtk::Options options;
  options.identifier = context.identifier;
  options.product_name = context.product_name;
  options.version = context.version;
  std::string error;
  auto made = platform::shell::gtk::make_shell(std::move(options), &error);
  if (!made) return platform::Error{error};
  if (auto installed = platform::shell::install(std::move(made)); !installed) return installed;
  platform::shell::Shell& shell = platform::shell::get();
  if (auto prepared = prepare_shell(shell, context); !prepared) return prepared;
  shell.add_init_script(register_context_menu_blocker().script);
  register_language(shell, context);
  return platform::done();
}

// Installs a bare GTK shell named for the program, for a start through
// `run_app`, which prepares it itself.
inline platform::Status install_bare_program_shell() {
  platform::shell::gtk::Options options;
  options.identifier = std::string(kIdentifier);
  options.product_name = std::string(kProductName);
  options.version = std::string(kVersion);
  std::string error;
  auto made = platform::shell::gtk::make_shell(std::move(options), &error);
  if (!made) return platform::Error{error};
  return platform::shell::install(std::move(made));
}

}  // namespace vorsel::e2e
