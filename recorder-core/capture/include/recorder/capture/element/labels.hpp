#pragma once

// The one label of a clicked control, chosen from its texts in a fixed
// order, and the text shapes labels are stored in. Characters are Unicode
// scalar values; white space is the Unicode White_Space set.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recorder/wording/masking/text/text_entry.hpp"

namespace recorder::capture::element {

// The texts of one element that a label may come from; each is absent when
// it was not read.
struct LabelCandidates {
  std::string role;
  std::optional<std::string> subrole;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> placeholder;
  std::optional<std::string> titleElementLabel;
  std::optional<std::string> rowText;  // the children's text of a row or a cell
  std::optional<std::string> windowButtonName;
  std::optional<std::string> value;
  // Nearest first, with the editable-ancestor flag: what tells a text
  // inside a field.
  std::vector<masking::AncestorRole> ancestors;
  bool editableAncestor = false;
};

// Which candidate gave the label. An element description stores 255 for an
// element without one.
enum class LabelSource : std::uint8_t {
  title = 0,
  description = 1,
  placeholder = 2,
  titleElement = 3,
  rowText = 4,
  windowButton = 5,
  value = 6,
};
inline constexpr std::uint8_t kNoLabelSource = 255;

struct ElementLabel {
  std::string text;
  LabelSource source = LabelSource::title;
  friend bool operator==(const ElementLabel&, const ElementLabel&) = default;
};

// Web areas, windows and dock items of documents and minimised windows
// have none; then the title and the description; a secure field stops
// there; then placeholder, labelling element, row text and window button
// name; a text entry never takes its value; last the value.
std::optional<ElementLabel> element_label(const LabelCandidates& candidates);

// The text's lines, each with its white space collapsed and trimmed, empty
// ones left out, joined by line feeds; more than 120 characters keep 119
// and end in "…". Nothing left gives none.
std::optional<std::string> tidy_label_text(std::string_view text);

// "Zoom", "Close", "Minimize" and "Full Screen" for the window buttons'
// subroles; none for any other.
std::optional<std::string> window_button_label(const std::optional<std::string>& subrole);

inline constexpr std::string_view kTaskbarAppName = "Taskbar";
inline constexpr std::string_view kTaskbarWindowClass = "Shell_TrayWnd";

// A lookup that hit the task bar, given back as the task bar's: its app
// name and window class replaced, its element and process kept.
template <class LookupAnswer>
LookupAnswer label_as_taskbar(LookupAnswer answer) {
  answer.app_name = std::string(kTaskbarAppName);
  answer.window_class = std::string(kTaskbarWindowClass);
  return answer;
}

}  // namespace recorder::capture::element
