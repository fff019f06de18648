#pragma once

// With QUELLMARK_SHELL_TRACE=<file>, the shell and the program's web
// extension append what their windows and pages do to that file, for the
// Library's benchmark to lay beside its own times: a line each, the wall
// clock in milliseconds, what happened and to what. Nothing is written,
// nor any line made, unless it is set.

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace platform::shell::gtk {

inline const char* shell_trace_file() {
  static const char* file = [] {
    const char* set = std::getenv("QUELLMARK_SHELL_TRACE");
    return set && *set ? set : nullptr;
  }();
  return file;
}

inline void shell_trace(std::string_view what, std::string_view about) {
  const char* file = shell_trace_file();
  if (!file) return;
  std::string line = std::to_string(g_get_real_time() / 1000);
  line.append(" ").append(what).append(" ").append(about).append("\n");
  const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write a line, so that the processes' lines never interleave.
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

// While tracing, the calling thread's main loop is looked at every 50 ms: a
// turn that comes more than 150 ms late is traced as "<name>-late-<ms>ms".
// The look comes before any other work of the loop, so a late turn is a
// loop that stood still (one call that did not return), not one kept busy
// by other sources that come first.
inline void watch_main_loop(std::string_view name, std::string_view about) {
  if (!shell_trace_file()) return;
  struct Watch {
    std::string what;
    std::string about;
    gint64 last;
  };
  // Timed from the loop's first turn, not from when the watch was set.
  auto* watch = new Watch{std::string(name) + "-late-", std::string(about), 0};
  g_timeout_add_full(
      G_PRIORITY_HIGH - 50, 50,
      +[](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        const gint64 now = g_get_monotonic_time();
        const gint64 late_ms = w->last == 0 ? 0 : (now - w->last) / 1000 - 50;
        w->last = now;
        if (late_ms > 150) shell_trace(w->what + std::to_string(late_ms) + "ms", w->about);
        return G_SOURCE_CONTINUE;
      },
      watch, +[](gpointer data) { delete static_cast<Watch*>(data); });
}

}  // namespace platform::shell::gtk
