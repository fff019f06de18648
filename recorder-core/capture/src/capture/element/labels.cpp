#include "recorder/capture/element/labels.hpp"

#include "recorder/records/text/scalars.hpp"
#include "recorder/wording/capture/text/words.hpp"

namespace recorder::capture::element {
namespace {

constexpr std::size_t kLabelLimit = 120;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
constexpr std::string_view kSecure = "AXSecureTextField";

std::optional<ElementLabel> tidied(const std::optional<std::string>& text, LabelSource source) {
  if (!text) return std::nullopt;
  auto label = tidy_label_text(*text);
  if (!label) return std::nullopt;
  return ElementLabel{std::move(*label), source};
}

}  // namespace

std::optional<ElementLabel> element_label(const LabelCandidates& c) {
  if (c.role == "AXWebArea" || c.role == "AXWindow") return std::nullopt;
  if (c.subrole == "AXDocumentDockItem" || c.subrole == "AXMinimizedWindowDockItem") return std::nullopt;
  if (auto label = tidied(c.title, LabelSource::title)) return label;
  if (auto label = tidied(c.description, LabelSource::description)) return label;
  // A password field is named by its own title or description only.
  if (c.role == kSecure || c.subrole == kSecure) return std::nullopt;
  if (auto label = tidied(c.placeholder, LabelSource::placeholder)) return label;
  if (auto label = tidied(c.titleElementLabel, LabelSource::titleElement)) return label;
  if (auto label = tidied(c.rowText, LabelSource::rowText)) return label;
  if (auto label = tidied(c.windowButtonName, LabelSource::windowButton)) return label;
  // What was typed into a field is never its name.
  std::optional<std::string_view> subrole;
  if (c.subrole) subrole = *c.subrole;
  if (masking::is_text_entry_element(c.role, subrole, c.ancestors, c.editableAncestor)) return std::nullopt;
  return tidied(c.value, LabelSource::value);
}

std::optional<std::string> tidy_label_text(std::string_view text) {
  std::vector<std::string> lines = text::tidy_lines(text);
  if (lines.empty()) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  std::size_t characters = 0;
  std::size_t cut = 0;  // the byte length of the first 119 characters
  for (std::size_t at = 0; at < joined.size();) {
    recorder::text::detail::next_scalar(joined, at);
    ++characters;
    if (characters == kLabelLimit - 1) cut = at;
  }
  if (characters <= kLabelLimit) return joined;
  joined.resize(cut);
  joined += kEllipsis;
  return joined;
}

std::optional<std::string> window_button_label(const std::optional<std::string>& subrole) {
  if (!subrole) return std::nullopt;
  if (*subrole == "AXZoomButton") return "Zoom";
  if (*subrole == "AXCloseButton") return "Close";
  if (*subrole == "AXMinimizeButton") return "Minimize";
  if (*subrole == "AXFullScreenButton") return "Full Screen";
  return std::nullopt;
}

}  // namespace recorder::capture::element
