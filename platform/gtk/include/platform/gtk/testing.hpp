#pragma once

// What the end-to-end tests need of the GTK shell beyond the seam: the
// window's pixels as the display shows them, the close a window manager
// sends, and the tray menu as built. Main thread; nothing here is reachable
// from a page or from another process.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/shell.hpp"

typedef struct _GtkWindow GtkWindow;

namespace platform::shell::gtk::testing {

struct Picture {
  int width = 0;
  int height = 0;
  Bytes rgba;
};

// The window's pixels read back from the display.
Result<Picture> window_picture(Shell& shell, const std::string& label);

// Asks to close the window as its frame's close button or Alt+F4 would.
Status request_close(Shell& shell, const std::string& label);

std::string window_title(Shell& shell, const std::string& label);

// The GTK window behind a label, or null.
GtkWindow* gtk_window_of(Shell& shell, const std::string& label);

// Loads the window's page anew, as a reload by the user would.
Status reload(Shell& shell, const std::string& label);

// Runs `script` in the window's page as a function body; `done` gets what
// it returns (or its promise settles with) as JSON text, or the error.
void evaluate(Shell& shell, const std::string& label, const std::string& script,
              std::function<void(Result<std::string>)> done);

// From now on file dialogs are not shown: each is answered from the loop
// with the next of `answers` (a path, or none for a cancel), and cancelled
// once none is left. What each dialog was asked (its proposed name, filters
// and owner; the owner empty when no such window was open) is kept.
void answer_file_dialogs(Shell& shell, std::vector<std::optional<std::string>> answers);
std::vector<FileDialogRequest> asked_file_dialogs(Shell& shell);

std::vector<MenuItem> tray_menu(Shell& shell);
bool activate_tray_item(Shell& shell, const std::string& id);
std::string autostart_entry(Shell& shell);

}  // namespace platform::shell::gtk::testing
