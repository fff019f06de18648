// Processes from /proc: whether one runs, its program file, the sandbox
// that packaged it, and the one integrity level X knows.

#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>

#include "x11_desktop.hpp"

namespace platform::desktop::x11 {

namespace {

// X delivers every window's input to every client, so no process stands
// above another: every one that exists has the medium level.
constexpr std::uint32_t kIntegrityMedium = 8192;

std::string proc_path(std::uint32_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

bool looks_like_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !g_ascii_isxdigit(s[i])) return false;
  }
  return true;
}

}  // namespace

// A snap's app runs in a scope named after its security tag,
// "snap.<snap>.<app>" followed by "-<uuid>.scope" (or ".<uuid>.scope" on
// older systems); hooks ("snap.<snap>.hook.<name>") name no app.
std::optional<std::string> snap_app_id(std::string_view cgroup_line) {
  auto slash = cgroup_line.rfind('/');
  std::string_view leaf = slash == std::string_view::npos ? cgroup_line : cgroup_line.substr(slash + 1);
  if (!leaf.starts_with("snap.")) return std::nullopt;
  for (std::string_view suffix : {".scope", ".service"}) {
    if (leaf.ends_with(suffix)) leaf.remove_suffix(suffix.size());
  }
  leaf.remove_prefix(5);
  auto dot = leaf.find('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view snap = leaf.substr(0, dot);
  std::string_view app = leaf.substr(dot + 1);
  if (app.size() > 37 && looks_like_uuid(app.substr(app.size() - 36)) &&
      (app[app.size() - 37] == '-' || app[app.size() - 37] == '.')) {
    app.remove_suffix(37);
  }
  if (app.empty() || app.starts_with("hook.") || app.find('.') != std::string_view::npos) return std::nullopt;
  return std::string(snap) + "_" + std::string(app) + ".desktop";
}

ProcessState X11Desktop::process_state(std::uint32_t pid) const {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return ProcessState::ended;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return ProcessState::ended;
  std::ifstream stat(proc_path(pid, "stat"));
  std::string text;
  if (!stat || !std::getline(stat, text)) {
    // Gone between the two looks, or hidden from us.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH ? ProcessState::ended : ProcessState::denied;
  }
  // "pid (comm) S …": the name may hold spaces and parentheses.
  auto close = text.rfind(')');
  if (close != std::string::npos && close + 2 < text.size()) {
    char state = text[close + 2];
    if (state == 'Z' || state == 'X') return ProcessState::ended;
  }
  return ProcessState::running;
}

std::optional<std::string> X11Desktop::process_image_path(std::uint32_t pid) const {
  if (pid == 0) return std::nullopt;
  char buffer[PATH_MAX];
  ssize_t n = ::readlink(proc_path(pid, "exe").c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
  std::string path(buffer, static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::optional<std::string> X11Desktop::process_app_id(std::uint32_t pid) const {
  if (pid == 0) return std::nullopt;
  // A flatpak names its app in the sandbox's own root.
  GKeyFile* info = g_key_file_new();
  std::optional<std::string> id;
  if (g_key_file_load_from_file(info, proc_path(pid, "root/.flatpak-info").c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* name = g_key_file_get_string(info, "Application", "name", nullptr)) {
      if (*name) id = std::string(name) + ".desktop";
      g_free(name);
    }
  }
  g_key_file_free(info);
  if (id) return id;
  std::ifstream cgroup(proc_path(pid, "cgroup"));
  for (std::string line; std::getline(cgroup, line);) {
    if (auto snap = snap_app_id(line)) return snap;
  }
  return std::nullopt;
}

Result<std::uint32_t, IntegrityError> X11Desktop::process_integrity(std::uint32_t pid) const {
  if (process_state(pid) == ProcessState::ended) return IntegrityError::cannot_open;
  return kIntegrityMedium;
}

}  // namespace platform::desktop::x11
