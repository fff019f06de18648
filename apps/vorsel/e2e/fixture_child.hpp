#pragma once

// The fixture app started by a program's end-to-end run, as a child: where
// its controls are is asked over its input and read from its output
// without waiting, so that the program's loop keeps running.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>

#include "platform/desktop/desktop.hpp"

// Set by the build when the fixture app is built with the desktop's tests.
#ifndef VORSEL_FIXTURE_APP
#define VORSEL_FIXTURE_APP ""
#endif

namespace vorsel::e2e {

// The fixture app as a child.
class FixtureChild {
 public:
  ~FixtureChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool start() {
    int to[2], from[2];
    if (::pipe(to) != 0 || ::pipe(from) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to[0], 0);
      ::dup2(from[1], 1);
      ::close(to[1]);
      ::close(from[0]);
      ::execl(VORSEL_FIXTURE_APP, VORSEL_FIXTURE_APP, nullptr);
      ::_exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
    to_ = to[1];
    from_ = from[0];
    ::fcntl(from_, F_SETFL, ::fcntl(from_, F_GETFL) | O_NONBLOCK);
    return pid_ > 0;
  }
  // The first line that begins with `prefix`, once it has come.
  std::optional<std::string> line(const std::string& prefix) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(from_, buffer, sizeof buffer)) > 0;) text_.append(buffer, std::size_t(n));
    std::istringstream in(text_);
    for (std::string l; std::getline(in, l);) {
      if (l.rfind(prefix, 0) == 0) return l;
    }
    return std::nullopt;
  }
  void ask_where(const std::string& control) {
    const std::string text = "where " + control + "\n";
    [[maybe_unused]] auto n = ::write(to_, text.data(), text.size());
  }
  // Where a control is, in root coordinates, once the fixture answered.
  std::optional<platform::desktop::Rect> where(const std::string& control) {
    auto l = line("at " + control + " ");
    if (!l) return std::nullopt;
    std::istringstream in(l->substr(4 + control.size()));
    platform::desktop::Rect r;
    in >> r.x >> r.y >> r.width >> r.height;
    return r;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string text_;
};

}  // namespace vorsel::e2e
