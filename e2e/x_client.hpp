#pragma once

// Another X client beside the program under test: it holds key grabs as a
// different program would, moves the pointer, clicks and types as the user
// would, and changes the server's monitors and resources as a desktop's
// settings would.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// A monitor as RandR 1.5 lets a client define it.
struct MonitorSpec {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
  bool primary = false;
  bool with_first_output = false;  // takes the server's first output, whose own monitor then drops out
};

class XClient {
 public:
  XClient();
  ~XClient();
  bool connected() const { return display_ != nullptr; }
  // Grabs Ctrl+Alt+Shift+<key> for itself.
  void grab_ctrl_alt_shift(const std::string& key);
  // Presses the keys in order and lets them go in reverse order.
  void press_chord(const std::vector<std::string>& keysyms);
  // Holds a key down, or lets it go.
  void key(const std::string& keysym, bool down);
  void move_pointer(int x, int y);
  // Button 1 is left, 3 right.
  void click(int x, int y, int button = 1);
  // A left press held `hold_ms` before its release, as a quick tap or a
  // slower hand makes it; the server times the release.
  void press_and_hold(int x, int y, int hold_ms);
  // ASCII text as its keys, with Shift where the character needs it.
  void type_text(const std::string& text);
  // Replaces the client-defined monitors with these; an empty list
  // removes them again.
  void set_monitors(const std::vector<MonitorSpec>& monitors);
  // Runs as the desktop's XSETTINGS manager publishing these integer
  // settings, until withdraw_settings() or the end of the client.
  void publish_settings(const std::vector<std::pair<std::string, int>>& integers);
  void withdraw_settings();
  // A plain mapped top-level window of this client with a class and a
  // Latin-1 title (WM_NAME as STRING) and no _NET_WM_PID, as old X
  // programs make them; answers its id.
  unsigned long make_window(const std::string& res_class, const std::string& latin1_title);
  // A mapped dock window of this client (class "dock") reserving `strut`
  // (see set_strut); answers its id.
  unsigned long make_dock(const std::vector<unsigned long>& strut);
  // Sets a window's _NET_WM_STRUT_PARTIAL (12 values) or, alone, its older
  // _NET_WM_STRUT (4 values); no values remove both.
  void set_strut(unsigned long window, const std::vector<unsigned long>& strut);
  void map_window(unsigned long window, bool mapped);
  // The screen's root window: the server's own, no client's.
  unsigned long root_window() const;
  // Writes the root's resource string (RESOURCE_MANAGER); an empty one
  // removes it.
  void set_resources(const std::string& resources);
  void sync();

 private:
  void* display_ = nullptr;
  std::vector<std::string> monitors_set_;
  unsigned long settings_window_ = 0;
};

}  // namespace e2e
