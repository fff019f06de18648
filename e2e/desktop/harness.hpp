#pragma once

// Shared pieces of the desktop's end-to-end tests: the fixture app started
// as a child with its reports read from its output, its desktop entry, and
// waiting for the desktop to show a change.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/desktop.hpp"

typedef struct _GtkWidget GtkWidget;

namespace e2e::desktop {

using namespace std::chrono_literals;

// The fixture's program file, as built.
std::string fixture_program();
// The fixture's entry id, and the name and icon colour the entry gives it.
inline constexpr const char* kFixtureEntry = "org.quellmark.Fixture.desktop";
inline constexpr const char* kFixtureName = "Quellmark Fixture";
inline constexpr const char* kFixtureClass = "QuellmarkFixture";
// The entry's icon: straight RGBA, half transparent.
inline constexpr std::uint8_t kIconRgba[4] = {200, 100, 50, 128};

// Writes the fixture's desktop entry, with its PNG icon, into the run's
// private XDG_DATA_HOME. Call before anything asks GIO for apps.
void write_fixture_entry();

// The X11 desktop of the test's display: the process's desktop, made and
// installed when none is (after the fixture's entry is written).
platform::desktop::Desktop& x11();

// A fixture app started by the test; quit and reaped when dropped.
class Fixture {
 public:
  static std::unique_ptr<Fixture> start(const std::vector<std::string>& options = {});
  ~Fixture();

  pid_t pid() const { return pid_; }
  // Waits for the fixture to name the window ("main", "palette", "dialog",
  // "menu", "dock") and answers its id; 0 when it never did.
  platform::desktop::WindowId window(const std::string& name, std::chrono::milliseconds timeout = 10s);
  // The window the fixture names next under this name (a dialog opened
  // again is a new window).
  platform::desktop::WindowId next_window(const std::string& name, std::chrono::milliseconds timeout = 10s);
  // Sends a command and waits for its "done" line.
  bool command(const std::string& line, std::chrono::milliseconds timeout = 10s);
  // Sends a command without waiting for it (its "done" line stays for
  // wait_line).
  bool send(const std::string& line);
  // Where a control is now, in root coordinates.
  std::optional<platform::desktop::Rect> where(const std::string& control);
  // Waits for the first line not yet taken that starts with `prefix`,
  // takes it and answers it whole.
  std::optional<std::string> wait_line(const std::string& prefix, std::chrono::milliseconds timeout = 10s);
  // Asks the fixture to quit and waits for it; answers whether it ended.
  bool quit(std::chrono::milliseconds timeout = 10s);

 private:
  Fixture() = default;
  void read_output(int fd);

  pid_t pid_ = -1;
  int to_child_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool closed_ = false;
  bool reaped_ = false;
  std::map<std::string, platform::desktop::WindowId> windows_;
};

// Shows a window of the test's own process and answers its X id once it
// is on screen.
platform::desktop::WindowId show_and_name(GtkWidget* window);

// A client window's own area in root coordinates and the frame extents a
// manager put on it (left, right, top, bottom), read with Xlib beside the
// backend's XCB.
struct ClientArea {
  platform::desktop::Rect area{};
  long extents[4] = {0, 0, 0, 0};
};
std::optional<ClientArea> client_area(platform::desktop::WindowId window);

// Polls `done` until it answers true or the time is up.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s);

// The listed window with this id, if listed.
std::optional<platform::desktop::TopWindow> listed(const std::vector<platform::desktop::TopWindow>& windows,
                                                   platform::desktop::WindowId id);

// Ends a process the test did not start itself (one a launcher started),
// and waits until it is gone.
void end_process(std::uint32_t pid);

}  // namespace e2e::desktop
