#include "recorder/capture/windows/kinds.hpp"

#include <algorithm>
#include <string_view>

namespace recorder::capture::windows {
namespace {

// Classes of the system's own windows, and the one prefix no class on
// Linux carries but Chromium-based apps on Windows do.
struct ClassNames {
  static constexpr std::string_view tooltip = "tooltips_class32";
  static constexpr std::string_view combo_list = "ComboLBox";
  static constexpr std::string_view menu = "#32768";
  static constexpr std::string_view dialog = "#32770";
  static constexpr std::string_view chromium_prefix = "Chrome_WidgetWin_";
};

}  // namespace

WindowKind classify_opened_window(const WindowClassFacts& facts, WindowId window,
                                  const HoldsMenuOrList& holds_menu_or_list) {
  const std::string& name = facts.class_name;
  if (name == ClassNames::tooltip) return WindowKind::none;
  if (name == ClassNames::combo_list || name == ClassNames::menu) return WindowKind::menu;
  if (name == ClassNames::dialog) return WindowKind::dialog;
  bool captioned = (facts.style & kCaptionStyle) == kCaptionStyle;
  if (captioned && (facts.extended_style & kToolWindowStyle) == 0) {
    return facts.has_owner ? WindowKind::dialog : WindowKind::window;
  }
  if (holds_menu_or_list && holds_menu_or_list(window)) return WindowKind::menu;
  return WindowKind::none;
}

std::vector<WindowId> is_chromium_window(std::span<const WindowId> windows, const platform::desktop::Desktop& desktop) {
  std::vector<WindowId> chromium;
  for (WindowId window : windows) {
    auto name = desktop.window_class(window);
    if (name && name->size() > 16 && name->starts_with(ClassNames::chromium_prefix)) chromium.push_back(window);
  }
  return chromium;
}

std::vector<settings::WindowArea> keep_windows_by_handle(std::span<const settings::WindowArea> entries,
                                                         std::span<const std::uint64_t> handles) {
  std::vector<settings::WindowArea> kept;
  for (const settings::WindowArea& entry : entries) {
    if (std::find(handles.begin(), handles.end(), entry.window) != handles.end()) kept.push_back(entry);
  }
  return kept;
}

}  // namespace recorder::capture::windows
