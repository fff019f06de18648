#pragma once

// What the program's end-to-end runs on the X11 desktop share: the seams
// such a start installs (the Linux system, the X11 desktop of the test's
// display, a bare GTK shell named for the program), the launch of the run
// as a process of its own with private folders, and reading the screen.

#include <fcntl.h>
#include <gdk/gdk.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "own_process.hpp"
#include "platform/desktop/desktop.hpp"
#include "platform/system/system.hpp"
#include "platform/x11/desktop.hpp"
#include "program_shell.hpp"
#include "recorder/records/storage/folders.hpp"

namespace vorsel::e2e {

// Installs the system, the desktop and the shell a start through `run_app`
// meets; answers what could not be installed, empty when all were.
inline std::string install_x11_program() {
  if (!platform::system::install(std::make_unique<platform::system::LinuxSystem>())) {
    return "the system could not be installed";
  }
  std::string problem;
  if (!platform::desktop::install(platform::desktop::x11::make_x11_desktop(std::nullopt, &problem))) {
    return "the desktop could not be installed: " + problem;
  }
  if (!problem.empty()) return "the desktop: " + problem;
  auto installed = install_bare_program_shell();
  if (!installed) return "the shell: " + installed.error().message;
  return {};
}

// Runs `test` (a gtest name) in a process of its own with `step` set to 1
// in its environment, and its config, data and runtime folders in a fresh
// folder /tmp/vorsel-<name>.XXXXXX, removed once it ended. Answers the
// run's exit status, 128 when it did not exit and 127 when the folder could
// not be made. With `standard_error`, the run's standard error goes to that
// file instead of the test's.
inline int run_x11_program(const std::string& test, const char* step, const std::string& name,
                           const std::filesystem::path& standard_error = {}) {
  std::string folder = "/tmp/vorsel-" + name + ".XXXXXX";
  if (!mkdtemp(folder.data())) return 127;
  const int status = run_in_own_process(test, [&] {
    if (!standard_error.empty()) {
      const int fd = ::open(standard_error.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) _exit(126);
      ::close(fd);
    }
    setenv(step, "1", 1);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  });
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return status;
}

// The step pictures written anywhere under `root`.
inline std::size_t step_files_under(const std::filesystem::path& root) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().extension() == ".webp" && it->path().filename().string().rfind("step-", 0) == 0) ++n;
  }
  return n;
}

// The one guide folder of the local library, or none (none also when there
// are several).
inline std::optional<std::filesystem::path> only_library_guide() {
  auto library = recorder::storage::library_dir();
  if (!library) return std::nullopt;
  std::optional<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(*library, ec)) {
    if (!entry.is_directory() || entry.path().filename().string().size() != 32) continue;
    if (found) return std::nullopt;
    found = entry.path();
  }
  return found;
}

// Whether the program's window `label` exists and is shown.
inline bool window_shown(platform::shell::Shell& shell, const std::string& label) {
  auto visible = shell.has_window(label) ? shell.is_visible(label) : platform::Result<bool>(false);
  return visible && *visible;
}

// One pixel of the screen as 0xRRGGBB, read from the root window.
inline std::optional<unsigned> screen_pixel(int x, int y) {
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  if (!pixbuf) return std::nullopt;
  const guchar* p = gdk_pixbuf_get_pixels(pixbuf);
  const unsigned rgb = (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
  g_object_unref(pixbuf);
  return rgb;
}

}  // namespace vorsel::e2e
