#pragma once

// What the user adds to a recorded step in review: notes, text steps with
// their links, and annotations drawn on the picture.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/build.hpp"
#include "json/read.hpp"

namespace recorder::records {

enum class NoteKind { tip, warning };

std::string_view name_of(NoteKind kind);
json::Result<NoteKind> read_note_kind(json::Input& in);

struct Note {
  NoteKind kind = NoteKind::tip;
  std::string text;
  bool operator==(const Note&) const = default;
};

struct Link {
  std::string label;
  std::string url;
  bool operator==(const Link&) const = default;
};

// A step without a picture of its own, shown after a recorded step.
struct TextStep {
  std::uint64_t seq = 0;
  std::string title;
  std::optional<std::string> description;
  std::optional<Link> link;
  std::vector<Note> notes;
  // Its lasting identity in a library; absent for a text step made in
  // review, and left out of the written form then.
  std::optional<std::string> uid;
  bool operator==(const TextStep&) const = default;
};

// A text step as the review page sends it; read only.
struct TextEdit {
  std::string title;
  std::optional<std::string> description;
  std::optional<Link> link;
  std::vector<Note> notes;
  bool operator==(const TextEdit&) const = default;
};

// Annotations, in percent of the step's picture.
struct Callout {
  std::string id;
  std::uint32_t number = 0;
  double x = 0;
  double y = 0;
  std::string label;
  bool operator==(const Callout&) const = default;
};

struct Rectangle {
  std::string id;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::string label;
  bool operator==(const Rectangle&) const = default;
};

struct Arrow {
  std::string id;
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  std::string label;
  bool operator==(const Arrow&) const = default;
};

// Tagged by `type`: "callout", "rectangle", "arrow".
using Annotation = std::variant<Callout, Rectangle, Arrow>;

json::Result<Note> read_note(json::Input& in);
json::Result<Link> read_link(json::Input& in);
json::Result<TextStep> read_text_step(json::Input& in);
json::Result<TextEdit> read_text_edit(json::Input& in);
json::Result<Annotation> read_annotation(json::Input& in);

template <json::Tree J> J build_json(const Note& note);
template <json::Tree J> J build_json(const Link& link);
// Leaves out `uid` when absent; writes `notes` always.
template <json::Tree J> J build_json(const TextStep& step);
// `type` first, then the variant's fields.
template <json::Tree J> J build_json(const Annotation& annotation);

}  // namespace recorder::records
