#include "plugins/shortcuts.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>
// Xlib names its status type by a macro that hides ours.
#undef Status

#include <cctype>

namespace platform::shell::gtk {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::optional<std::string> gtk_accelerator(const std::string& accelerator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = accelerator.find('+', start);
    // "Ctrl++" names the plus key itself.
    if (plus == start && plus + 1 == accelerator.size()) plus = std::string::npos;
    parts.push_back(accelerator.substr(start, plus - start));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  if (parts.size() < 2) return std::nullopt;  // a bare key would take it from every program

  std::string mods;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string m = lower(parts[i]);
    if (m == "ctrl" || m == "control" || m == "commandorcontrol" || m == "cmdorctrl") {
      mods += "<Control>";
    } else if (m == "alt" || m == "option") {
      mods += "<Alt>";
    } else if (m == "shift") {
      mods += "<Shift>";
    } else if (m == "super" || m == "meta" || m == "cmd" || m == "command" || m == "win") {
      mods += "<Super>";
    } else {
      return std::nullopt;
    }
  }

  std::string key = parts.back();
  if (key.empty()) return std::nullopt;
  std::string name;
  if (key.size() == 1) {
    unsigned char c = static_cast<unsigned char>(key[0]);
    if (std::isalnum(c)) {
      name = std::string(1, static_cast<char>(std::toupper(c)));
    } else {
      guint keyval = gdk_unicode_to_keyval(c);
      const char* n = gdk_keyval_name(keyval);
      if (!n) return std::nullopt;
      name = n;
    }
  } else {
    static const std::pair<const char*, const char*> kNames[] = {
        {"space", "space"},     {"enter", "Return"},     {"return", "Return"},
        {"escape", "Escape"},   {"esc", "Escape"},       {"tab", "Tab"},
        {"backspace", "BackSpace"}, {"delete", "Delete"}, {"insert", "Insert"},
        {"home", "Home"},       {"end", "End"},          {"pageup", "Page_Up"},
        {"pagedown", "Page_Down"}, {"up", "Up"},         {"down", "Down"},
        {"left", "Left"},       {"right", "Right"},      {"plus", "plus"},
        {"printscreen", "Print"}, {"pause", "Pause"},
    };
    std::string k = lower(key);
    for (const auto& [from, to] : kNames) {
      if (k == from) name = to;
    }
    if (name.empty() && k.size() <= 3 && k[0] == 'f' && std::isdigit(static_cast<unsigned char>(k[1]))) {
      int n = std::stoi(k.substr(1));
      if (n >= 1 && n <= 24) name = "F" + std::to_string(n);
    }
    if (name.empty()) return std::nullopt;
  }
  std::string result = mods + name;
  guint keyval = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(result.c_str(), &keyval, &modifiers);
  if (keyval == 0) return std::nullopt;
  return result;
}

struct KeybinderShortcuts::Binding {
  std::string accelerator;  // as the caller gave it
  std::string keystring;    // as keybinder holds it
  std::shared_ptr<Handler> handler;
};

KeybinderShortcuts::KeybinderShortcuts() : handler_(std::make_shared<Handler>()) {
  // Key grabs need an X display; on any other display every registration
  // is refused.
  GdkDisplay* display = gdk_display_get_default();
  usable_ = display && GDK_IS_X11_DISPLAY(display);
  if (usable_) keybinder_init();
}

KeybinderShortcuts::~KeybinderShortcuts() {
  for (auto& [accel, binding] : bindings_) {
    keybinder_unbind(binding->keystring.c_str(), &KeybinderShortcuts::fired);
  }
}

void KeybinderShortcuts::fired(const char*, void* data) {
  auto* binding = static_cast<Binding*>(data);
  if (*binding->handler) (*binding->handler)(binding->accelerator, State::Pressed);
}

Status KeybinderShortcuts::register_shortcut(const std::string& accelerator) {
  std::lock_guard lock(mutex_);
  if (bindings_.count(accelerator)) return done();
  if (!usable_) return Error{"global shortcuts need an X display"};
  auto keystring = gtk_accelerator(accelerator);
  if (!keystring) return Error{"the shortcut " + accelerator + " names no key combination"};
  auto binding = std::make_unique<Binding>(Binding{accelerator, *keystring, handler_});
  if (!keybinder_bind(keystring->c_str(), &KeybinderShortcuts::fired, binding.get())) {
    return Error{"the shortcut " + accelerator + " is taken by another program"};
  }
  bindings_.emplace(accelerator, std::move(binding));
  return done();
}

void KeybinderShortcuts::unregister_shortcut(const std::string& accelerator) {
  std::lock_guard lock(mutex_);
  auto it = bindings_.find(accelerator);
  if (it == bindings_.end()) return;
  keybinder_unbind(it->second->keystring.c_str(), &KeybinderShortcuts::fired);
  bindings_.erase(it);
}

bool KeybinderShortcuts::is_registered(const std::string& accelerator) const {
  std::lock_guard lock(mutex_);
  return bindings_.count(accelerator) != 0;
}

void KeybinderShortcuts::on_shortcut(Handler handler) {
  std::lock_guard lock(mutex_);
  *handler_ = std::move(handler);
}

}  // namespace platform::shell::gtk
