#pragma once

// A step's description and notes as the one rich-text body a guide file
// carries, and the way back out of any body a file brings, whoever wrote it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "recorder/records/notes.hpp"

namespace recorder::guides {

// The attributes of an info box: the kind of box and the symbol shown with it.
struct InfoboxAttrs {
  std::string variant;
  std::string icon;
  bool operator==(const InfoboxAttrs&) const = default;
};

// One node of a body, tagged by `type`. Only the members of its kind are
// used: `content` for doc, paragraph, infoboxGroup and infobox, `text` for
// text, `attrs` for infobox.
struct RichNode {
  enum class Type { doc, paragraph, text, infoboxGroup, infobox };
  Type type = Type::doc;
  std::vector<RichNode> content;
  std::string text;
  std::optional<InfoboxAttrs> attrs;
  bool operator==(const RichNode&) const = default;
};

// The text with every run of Unicode white space made one blank and the ends
// trimmed, as one paragraph; nothing when no text is left.
std::optional<RichNode> paragraph_of_text(std::string_view text);
// A group around one info box of the note's kind; nothing for a blank note.
std::optional<RichNode> note_group(const records::Note& note);
// The description's paragraph, then one group per note, in order; nothing
// when both are blank. Nothing is clipped: the guide file's checks hold the
// whole body, notes included, to its cap.
std::optional<RichNode> rich_text_body(const std::optional<std::string>& description,
                                       const std::vector<records::Note>& notes);

// The node as a tree; its members come out in byte order when written.
json::Value write_rich_text(const RichNode& node);

// Text of every node but info-box groups, one line per paragraph, trimmed;
// empty when the body holds none. Never fails, whatever the body's shape.
std::string description_from_body(const json::Value& body);
// One note per info box of the groups directly under the root, in order; a
// box is a warning only when its variant is exactly "warning".
std::vector<records::Note> notes_from_body(const json::Value& body);

}  // namespace recorder::guides
