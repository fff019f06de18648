#include "plugins/shortcuts.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>
// Xlib names its status type by a macro that hides ours.
#undef Status

#include "platform/shell/shortcut_keys.hpp"

namespace platform::shell::gtk {

namespace {

// The parsed key's name as GDK spells its key symbol.
std::optional<std::string> gdk_key_name(const std::string& key) {
  if (key.size() == 1) return key;  // a letter or a digit
  if (key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') return key;
  static const std::pair<const char*, const char*> kNames[] = {
      {"Space", "space"},         {"ArrowUp", "Up"},          {"ArrowDown", "Down"},
      {"ArrowLeft", "Left"},      {"ArrowRight", "Right"},    {"Minus", "minus"},
      {"Equal", "equal"},         {"Comma", "comma"},         {"Period", "period"},
      {"Slash", "slash"},         {"Semicolon", "semicolon"}, {"Quote", "apostrophe"},
      {"BracketLeft", "bracketleft"}, {"BracketRight", "bracketright"}, {"Backslash", "backslash"},
      {"Backquote", "grave"},     {"Enter", "Return"},        {"Escape", "Escape"},
      {"Tab", "Tab"},             {"Backspace", "BackSpace"}, {"Delete", "Delete"},
      {"Insert", "Insert"},       {"Home", "Home"},           {"End", "End"},
      {"PageUp", "Page_Up"},      {"PageDown", "Page_Down"},  {"Plus", "plus"},
      {"PrintScreen", "Print"},   {"Pause", "Pause"},
  };
  for (const auto& [from, to] : kNames) {
    if (key == from) return std::string(to);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> gtk_accelerator(const std::string& accelerator) {
  auto keys = parse_shortcut(accelerator);
  if (!keys) return std::nullopt;
  // A bare key would take it from every program.
  if (!keys->ctrl && !keys->alt && !keys->shift && !keys->super) return std::nullopt;
  auto name = gdk_key_name(keys->key);
  if (!name) return std::nullopt;
  std::string result;
  if (keys->ctrl) result += "<Control>";
  if (keys->alt) result += "<Alt>";
  if (keys->shift) result += "<Shift>";
  if (keys->super) result += "<Super>";
  result += *name;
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
  if (!usable_) return;
  keybinder_init();
  // Match a press by its key and the modifiers held, as the grab took it.
  // Matched by the symbol the key gives with those modifiers, a shortcut
  // holding Shift over a letter or a digit (Shift+R gives "R", never the
  // "r" bound) was grabbed but never reported.
  keybinder_set_use_cooked_accelerators(FALSE);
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
