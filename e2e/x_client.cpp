#include "x_client.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>

namespace e2e {

namespace {

Display* as_display(void* d) { return static_cast<Display*>(d); }

KeySym keysym_of(char ch, bool& shift) {
  static const std::string kShifted = "~!@#$%^&*()_+{}|:\"<>?";
  static const std::string kPlain = "`1234567890-=[]\\;',./";
  shift = (ch >= 'A' && ch <= 'Z') || kShifted.find(ch) != std::string::npos;
  if (ch == ' ') return XK_space;
  if (ch == '\n') return XK_Return;
  if (ch == '\t') return XK_Tab;
  if (auto at = kShifted.find(ch); at != std::string::npos) ch = kPlain[at];
  // Latin-1 keysyms are the characters themselves.
  return static_cast<KeySym>(static_cast<unsigned char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch));
}

}  // namespace

XClient::XClient() : display_(XOpenDisplay(nullptr)) {}

XClient::~XClient() {
  if (!display_) return;
  if (!monitors_set_.empty()) set_monitors({});
  withdraw_settings();
  XCloseDisplay(as_display(display_));
}

void XClient::grab_ctrl_alt_shift(const std::string& key) {
  auto* d = as_display(display_);
  KeyCode code = XKeysymToKeycode(d, XStringToKeysym(key.c_str()));
  XGrabKey(d, code, ControlMask | Mod1Mask | ShiftMask, DefaultRootWindow(d), True, GrabModeAsync, GrabModeAsync);
  XSync(d, False);
}

void XClient::press_chord(const std::vector<std::string>& keysyms) {
  auto* d = as_display(display_);
  for (const auto& k : keysyms) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(k.c_str())), True, 0);
  for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(it->c_str())), False, 0);
  }
  XSync(d, False);
}

void XClient::key(const std::string& keysym, bool down) {
  auto* d = as_display(display_);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(keysym.c_str())), down ? True : False, 0);
  XSync(d, False);
}

void XClient::move_pointer(int x, int y) {
  auto* d = as_display(display_);
  XTestFakeMotionEvent(d, DefaultScreen(d), x, y, 0);
  XSync(d, False);
}

void XClient::click(int x, int y, int button) {
  auto* d = as_display(display_);
  XTestFakeMotionEvent(d, DefaultScreen(d), x, y, 0);
  XTestFakeButtonEvent(d, static_cast<unsigned>(button), True, 0);
  XTestFakeButtonEvent(d, static_cast<unsigned>(button), False, 0);
  XSync(d, False);
}

void XClient::press_and_hold(int x, int y, int hold_ms) {
  auto* d = as_display(display_);
  XTestFakeMotionEvent(d, DefaultScreen(d), x, y, 0);
  XTestFakeButtonEvent(d, 1, True, 0);
  XTestFakeButtonEvent(d, 1, False, static_cast<unsigned long>(hold_ms));
  XSync(d, False);
}

void XClient::type_text(const std::string& text) {
  auto* d = as_display(display_);
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  for (char ch : text) {
    bool shifted = false;
    KeyCode code = XKeysymToKeycode(d, keysym_of(ch, shifted));
    if (code == 0) continue;
    if (shifted) XTestFakeKeyEvent(d, shift, True, 0);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    if (shifted) XTestFakeKeyEvent(d, shift, False, 0);
  }
  XSync(d, False);
}

void XClient::set_monitors(const std::vector<MonitorSpec>& monitors) {
  auto* d = as_display(display_);
  Window root = DefaultRootWindow(d);
  for (const auto& name : monitors_set_) XRRDeleteMonitor(d, root, XInternAtom(d, name.c_str(), False));
  monitors_set_.clear();
  XRRScreenResources* resources = XRRGetScreenResources(d, root);
  for (const auto& spec : monitors) {
    XRRMonitorInfo* info = XRRAllocateMonitor(d, spec.with_first_output && resources && resources->noutput ? 1 : 0);
    info->name = XInternAtom(d, spec.name.c_str(), False);
    info->primary = spec.primary ? True : False;
    info->automatic = False;
    info->x = spec.x, info->y = spec.y, info->width = spec.width, info->height = spec.height;
    // A size on paper the server keeps as given; 96 dots to the inch.
    info->mwidth = spec.width * 254 / 960;
    info->mheight = spec.height * 254 / 960;
    if (info->noutput) info->outputs[0] = resources->outputs[0];
    XRRSetMonitor(d, root, info);
    XRRFreeMonitors(info);
    monitors_set_.push_back(spec.name);
  }
  if (resources) XRRFreeScreenResources(resources);
  XSync(d, False);
}

void XClient::publish_settings(const std::vector<std::pair<std::string, int>>& integers) {
  auto* d = as_display(display_);
  withdraw_settings();
  // The block in this machine's byte order: order, serial, count, then
  // each setting's type, name, last change and value.
  std::vector<unsigned char> block;
  auto u32 = [&](std::uint32_t v) {
    auto* p = reinterpret_cast<unsigned char*>(&v);
    block.insert(block.end(), p, p + 4);
  };
  const std::uint16_t probe = 1;
  block.push_back(*reinterpret_cast<const unsigned char*>(&probe) == 1 ? 0 : 1);
  block.insert(block.end(), 3, 0);
  u32(1);
  u32(static_cast<std::uint32_t>(integers.size()));
  for (const auto& [name, value] : integers) {
    const auto len = static_cast<std::uint16_t>(name.size());
    block.push_back(0);
    block.push_back(0);
    block.insert(block.end(), reinterpret_cast<const unsigned char*>(&len), reinterpret_cast<const unsigned char*>(&len) + 2);
    block.insert(block.end(), name.begin(), name.end());
    while (block.size() % 4) block.push_back(0);
    u32(0);
    u32(static_cast<std::uint32_t>(value));
  }
  Window root = DefaultRootWindow(d);
  Window owner = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
  Atom settings = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
  XChangeProperty(d, owner, settings, settings, 8, PropModeReplace, block.data(), static_cast<int>(block.size()));
  std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(d));
  XSetSelectionOwner(d, XInternAtom(d, selection.c_str(), False), owner, CurrentTime);
  settings_window_ = owner;
  XSync(d, False);
}

void XClient::withdraw_settings() {
  if (!settings_window_) return;
  auto* d = as_display(display_);
  XDestroyWindow(d, settings_window_);
  settings_window_ = 0;
  XSync(d, False);
}

unsigned long XClient::root_window() const { return DefaultRootWindow(as_display(display_)); }

unsigned long XClient::make_window(const std::string& res_class, const std::string& latin1_title) {
  auto* d = as_display(display_);
  Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 20, 600, 200, 100, 0, 0, 0xffffff);
  std::string name = "plain";
  XClassHint hint{name.data(), const_cast<char*>(res_class.c_str())};
  XSetClassHint(d, window, &hint);
  XStoreName(d, window, latin1_title.c_str());
  XMapWindow(d, window);
  XSync(d, False);
  return window;
}

unsigned long XClient::make_dock(const std::vector<unsigned long>& strut) {
  auto* d = as_display(display_);
  Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 20, 0, 0, 0);
  std::string name = "dock";
  XClassHint hint{name.data(), name.data()};
  XSetClassHint(d, window, &hint);
  Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(d, window, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  set_strut(window, strut);
  XMapWindow(d, window);
  XSync(d, False);
  return window;
}

void XClient::set_strut(unsigned long window, const std::vector<unsigned long>& strut) {
  auto* d = as_display(display_);
  Atom partial = XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False);
  Atom older = XInternAtom(d, "_NET_WM_STRUT", False);
  XDeleteProperty(d, window, partial);
  XDeleteProperty(d, window, older);
  if (!strut.empty()) {
    // Xlib takes format 32 values as longs.
    std::vector<long> values(strut.begin(), strut.end());
    XChangeProperty(d, window, strut.size() == 4 ? older : partial, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
  }
  XSync(d, False);
}

void XClient::map_window(unsigned long window, bool mapped) {
  auto* d = as_display(display_);
  if (mapped) {
    XMapWindow(d, window);
  } else {
    XUnmapWindow(d, window);
  }
  XSync(d, False);
}

void XClient::set_resources(const std::string& resources) {
  auto* d = as_display(display_);
  Window root = DefaultRootWindow(d);
  if (resources.empty()) {
    XDeleteProperty(d, root, XA_RESOURCE_MANAGER);
  } else {
    XChangeProperty(d, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  }
  XSync(d, False);
}

void XClient::sync() { XSync(as_display(display_), False); }

}  // namespace e2e
