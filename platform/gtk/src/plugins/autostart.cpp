#include "plugins/autostart.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform::shell::gtk {

namespace {

std::string config_home() {
  if (const char* dir = std::getenv("XDG_CONFIG_HOME"); dir && *dir == '/') return dir;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "") + "/.config";
}

// A value line of the entry may not break across lines.
std::string one_line(const std::string& text) {
  std::string out;
  for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
  return out;
}

}  // namespace

std::string desktop_exec_argument(const std::string& argument) {
  // Inside double quotes the Exec field reserves ", `, $ and \; the string
  // value escaping then doubles every backslash once more. A literal % is %%.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else if (c == '\n' || c == '\r') {
      quoted += ' ';
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

XdgStartAtLogin::XdgStartAtLogin(std::string identifier, std::string name, std::string executable)
    : identifier_(std::move(identifier)), name_(std::move(name)), executable_(std::move(executable)) {}

std::string XdgStartAtLogin::entry_path() const {
  return config_home() + "/autostart/" + identifier_ + ".desktop";
}

Status XdgStartAtLogin::enable() {
  std::string path = entry_path();
  std::string folder = path.substr(0, path.rfind('/'));
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return Error{"the folder " + folder + " could not be created"};
  }

  std::ostringstream entry;
  entry << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Version=1.0\n"
        << "Name=" << one_line(name_) << "\n"
        << "Exec=" << desktop_exec_argument(executable_) << " --at-login\n"
        << "Terminal=false\n"
        << "NoDisplay=true\n"
        << "X-GNOME-Autostart-enabled=true\n";
  std::string text = entry.str();

  // Written under a temporary name and moved into place, so a half-written
  // entry is never read at the next login.
  std::string partial = path + ".partial";
  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"the start-at-login entry could not be written"};
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                 ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(partial.c_str(), path.c_str()) != 0) {
    ::unlink(partial.c_str());
    return Error{"the start-at-login entry could not be written"};
  }
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return done();
}

Status XdgStartAtLogin::disable() {
  if (::unlink(entry_path().c_str()) != 0 && errno != ENOENT) {
    return Error{"the start-at-login entry could not be removed"};
  }
  return done();
}

Result<bool> XdgStartAtLogin::is_enabled() {
  std::ifstream in(entry_path());
  if (!in) return false;
  // An entry the user switched off in the desktop's settings stays on disk
  // with one of these keys.
  std::string line;
  while (std::getline(in, line)) {
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

}  // namespace platform::shell::gtk
