#include "harness.hpp"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/x11/desktop.hpp"

extern char** environ;

namespace e2e::desktop {

std::string fixture_program() { return VORSEL_FIXTURE_APP; }

void write_fixture_entry() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::filesystem::path folder = std::filesystem::path(data ? data : g_get_user_data_dir()) / "applications";
  std::filesystem::create_directories(folder);
  auto icon = folder.parent_path() / "fixture-icon.png";
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 48, 48);
  const guint32 rgba = (guint32{kIconRgba[0]} << 24) | (guint32{kIconRgba[1]} << 16) | (guint32{kIconRgba[2]} << 8) |
                       kIconRgba[3];
  gdk_pixbuf_fill(pixbuf, rgba);
  gdk_pixbuf_save(pixbuf, icon.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  std::ofstream entry(folder / kFixtureEntry);
  entry << "[Desktop Entry]\nType=Application\nName=" << kFixtureName << "\nExec=" << fixture_program()
        << "\nIcon=" << icon.string() << "\nStartupWMClass=" << kFixtureClass << "\n";
}

platform::desktop::Desktop& x11() {
  // Always the process's desktop as it is installed now, so that code which
  // reaches the desktop through its accessor meets this one. Never a kept
  // reference: a test that puts in a desktop of its own and takes it out
  // again destroys the one it took out, and a kept reference would outlive it.
  if (!platform::desktop::installed()) (void)platform::desktop::install(platform::desktop::x11::make_x11_desktop());
  return platform::desktop::get();
}

std::unique_ptr<Fixture> Fixture::start(const std::vector<std::string>& options) {
  std::unique_ptr<Fixture> f(new Fixture());
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> args{fixture_program()};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawn(&f->pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return nullptr;
  }
  f->to_child_ = in[1];
  f->reader_ = std::thread([fx = f.get(), fd = out[0]] { fx->read_output(fd); });
  if (!f->wait_line("ready", 20s)) return nullptr;
  return f;
}

Fixture::~Fixture() {
  if (!reaped_ && pid_ > 0) {
    if (!quit(5s)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  if (to_child_ >= 0) ::close(to_child_);
  if (reader_.joinable()) reader_.join();
}

void Fixture::read_output(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::lock_guard lock(mutex_);
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      lines_.push_back(pending.substr(0, nl));
      pending.erase(0, nl + 1);
    }
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

std::optional<std::string> Fixture::wait_line(const std::string& prefix, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto until = std::chrono::steady_clock::now() + timeout;
  bool last = false;
  for (;;) {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].rfind(prefix, 0) == 0) {
        // Lines before it stay for other waits; this one is taken.
        std::string line = lines_[i];
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
        return line;
      }
    }
    if (closed_ || last) return std::nullopt;
    if (changed_.wait_until(lock, until) == std::cv_status::timeout) last = true;
  }
}

platform::desktop::WindowId Fixture::window(const std::string& name, std::chrono::milliseconds timeout) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(name); it != windows_.end()) return it->second;
  }
  return next_window(name, timeout);
}

platform::desktop::WindowId Fixture::next_window(const std::string& name, std::chrono::milliseconds timeout) {
  auto line = wait_line("window " + name + " ", timeout);
  if (!line) return 0;
  auto id = std::stoull(line->substr(line->rfind(' ') + 1));
  std::lock_guard lock(mutex_);
  windows_[name] = id;
  return id;
}

bool Fixture::send(const std::string& line) {
  std::string text = line + "\n";
  return ::write(to_child_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool Fixture::command(const std::string& line, std::chrono::milliseconds timeout) {
  return send(line) && wait_line("done " + line, timeout).has_value();
}

std::optional<platform::desktop::Rect> Fixture::where(const std::string& control) {
  std::string text = "where " + control + "\n";
  if (::write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return std::nullopt;
  auto line = wait_line("at " + control + " ");
  wait_line("done where " + control);
  if (!line) return std::nullopt;
  std::istringstream in(line->substr(4 + control.size()));
  platform::desktop::Rect r;
  in >> r.x >> r.y >> r.width >> r.height;
  return r;
}

bool Fixture::quit(std::chrono::milliseconds timeout) {
  if (reaped_) return true;
  std::string text = "quit\n";
  [[maybe_unused]] auto n = ::write(to_child_, text.data(), text.size());
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      reaped_ = true;
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

platform::desktop::WindowId show_and_name(GtkWidget* window) {
  gtk_widget_show_all(window);
  while (!gtk_widget_get_mapped(window)) gtk_main_iteration_do(FALSE);
  gdk_display_sync(gdk_display_get_default());
  return gdk_x11_window_get_xid(gtk_widget_get_window(window));
}

std::optional<ClientArea> client_area(platform::desktop::WindowId window) {
  ::Display* d = XOpenDisplay(nullptr);
  if (!d) return std::nullopt;
  ClientArea out;
  ::Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  bool ok = XGetGeometry(d, window, &root, &x, &y, &w, &h, &border, &depth) &&
            XTranslateCoordinates(d, window, root, 0, 0, &x, &y, &child);
  out.area = platform::desktop::Rect{x, y, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (ok &&
      XGetWindowProperty(d, window, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data && count == 4) {
    for (int i = 0; i < 4; ++i) out.extents[i] = reinterpret_cast<long*>(data)[i];
  }
  if (data) XFree(data);
  XCloseDisplay(d);
  if (!ok) return std::nullopt;
  return out;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
}

std::optional<platform::desktop::TopWindow> listed(const std::vector<platform::desktop::TopWindow>& windows,
                                                   platform::desktop::WindowId id) {
  for (const auto& w : windows) {
    if (w.id == id) return w;
  }
  return std::nullopt;
}

void end_process(std::uint32_t pid) {
  if (pid == 0) return;
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  eventually([pid] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }, 5s);
}

}  // namespace e2e::desktop
