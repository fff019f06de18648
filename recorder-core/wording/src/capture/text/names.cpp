#include "recorder/wording/capture/text/names.hpp"

#include <algorithm>

#include "contracts/measures.hpp"

namespace recorder::capture::text {
namespace {

constexpr std::string_view kMemoryNote = " - Memory usage - ";
constexpr std::string_view kPinned = " pinned";
constexpr std::string_view kDash = " - ";

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Cuts " - <digits><ending>" off the text when it ends so and the " - " is
// not at its start.
bool cut_running_note(std::string& text, std::string_view ending) {
  if (!text.ends_with(ending)) return false;
  std::string_view before = std::string_view(text).substr(0, text.size() - ending.size());
  std::size_t dash = before.rfind(kDash);
  if (dash == std::string_view::npos || dash == 0) return false;
  std::string_view count = before.substr(dash + kDash.size());
  if (count.empty() || !std::all_of(count.begin(), count.end(), ascii_digit)) return false;
  text.resize(dash);
  return true;
}

}  // namespace

std::string strip_memory_usage_suffix(std::string_view text) {
  std::size_t note = text.rfind(kMemoryNote);
  if (note == std::string_view::npos) return std::string(text);
  std::string_view after = text.substr(note + kMemoryNote.size());
  if (std::none_of(after.begin(), after.end(), ascii_digit)) return std::string(text);
  return std::string(text.substr(0, note));
}

std::string strip_taskbar_button_suffix(std::string_view text) {
  std::string name(contracts::trim_white_space(text));
  if (name.ends_with(kPinned)) name.resize(name.size() - kPinned.size());
  // A name that ends in the plural cannot end in the singular, so the
  // second try only changes names the first left alone.
  if (!cut_running_note(name, " running windows")) cut_running_note(name, " running window");
  return name;
}

std::string clean_element_name(bool tab_cleaning, bool taskbar_cleaning, std::optional<std::int32_t> control_type,
                               std::string_view name) {
  if (tab_cleaning && control_type == kTabItemControlType) return strip_memory_usage_suffix(name);
  if (taskbar_cleaning) return strip_taskbar_button_suffix(name);
  return std::string(name);
}

}  // namespace recorder::capture::text
