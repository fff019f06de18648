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

}  // namespace platform::shell::gtk
