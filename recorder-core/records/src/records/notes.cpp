#include "recorder/records/notes.hpp"

namespace recorder::records {
namespace {

using json::Missing;
using json::Tail;

constexpr std::string_view kNoteKindNames[] = {"tip", "warning"};
constexpr json::Names kNoteKinds{kNoteKindNames};

using json::read_optional_text;
constexpr auto read_notes = json::read_list<read_note>;

constexpr json::Field<Note> kNoteFields[] = {
    json::field<&Note::kind, read_note_kind>("kind"),
    json::field<&Note::text, json::read_string>("text"),
};

constexpr json::Field<Link> kLinkFields[] = {
    json::field<&Link::label, json::read_string>("label"),
    json::field<&Link::url, json::read_string>("url"),
};

constexpr json::Field<TextStep> kTextStepFields[] = {
    json::field<&TextStep::seq, json::read_u64>("seq"),
    json::field<&TextStep::title, json::read_string>("title"),
    json::field<&TextStep::description, read_optional_text>("description", Missing::keeps, Tail::may_end),
    json::field<&TextStep::link, json::read_optional<read_link>>("link", Missing::keeps, Tail::may_end),
    json::field<&TextStep::notes, read_notes>("notes", Missing::keeps, Tail::may_end),
    json::field<&TextStep::uid, read_optional_text>("uid", Missing::keeps, Tail::may_end),
};

constexpr json::Field<TextEdit> kTextEditFields[] = {
    json::field<&TextEdit::title, json::read_string>("title"),
    json::field<&TextEdit::description, read_optional_text>("description", Missing::keeps, Tail::may_end),
    json::field<&TextEdit::link, json::read_optional<read_link>>("link", Missing::keeps, Tail::may_end),
    json::field<&TextEdit::notes, read_notes>("notes", Missing::keeps, Tail::may_end),
};

constexpr json::Field<Callout> kCalloutFields[] = {
    json::field<&Callout::id, json::read_string>("id"),
    json::field<&Callout::number, json::read_u32>("number"),
    json::field<&Callout::x, json::read_f64>("x"),
    json::field<&Callout::y, json::read_f64>("y"),
    json::field<&Callout::label, json::read_string>("label"),
};

constexpr json::Field<Rectangle> kRectangleFields[] = {
    json::field<&Rectangle::id, json::read_string>("id"),
    json::field<&Rectangle::x, json::read_f64>("x"),
    json::field<&Rectangle::y, json::read_f64>("y"),
    json::field<&Rectangle::width, json::read_f64>("width"),
    json::field<&Rectangle::height, json::read_f64>("height"),
    json::field<&Rectangle::label, json::read_string>("label"),
};

constexpr json::Field<Arrow> kArrowFields[] = {
    json::field<&Arrow::id, json::read_string>("id"),
    json::field<&Arrow::x1, json::read_f64>("x1"),
    json::field<&Arrow::y1, json::read_f64>("y1"),
    json::field<&Arrow::x2, json::read_f64>("x2"),
    json::field<&Arrow::y2, json::read_f64>("y2"),
    json::field<&Arrow::label, json::read_string>("label"),
};

constexpr std::string_view kAnnotationNames[] = {"callout", "rectangle", "arrow"};
constexpr json::Tags kAnnotationTags{"Annotation", "type", kAnnotationNames};

template <class V>
json::Result<Annotation> read_annotation_variant(json::Input& in, const json::Record<V>& record, json::Form form) {
  auto variant = json::read_variant_fields(in, record, form);
  if (!variant) return std::move(variant).failure();
  return Annotation{std::move(*variant)};
}

template <json::Tree J>
J annotation_object(std::string_view type, const std::string& id) {
  J object = J::object();
  object["type"] = std::string(type);
  object["id"] = id;
  return object;
}

}  // namespace

std::string_view name_of(NoteKind kind) { return kNoteKindNames[static_cast<std::size_t>(kind)]; }

json::Result<NoteKind> read_note_kind(json::Input& in) { return json::read_enum<NoteKind, kNoteKinds>(in); }

json::Result<Note> read_note(json::Input& in) { return json::read_struct(in, json::Record<Note>{"Note", kNoteFields}); }
json::Result<Link> read_link(json::Input& in) { return json::read_struct(in, json::Record<Link>{"Link", kLinkFields}); }
json::Result<TextStep> read_text_step(json::Input& in) {
  return json::read_struct(in, json::Record<TextStep>{"TextStep", kTextStepFields});
}
json::Result<TextEdit> read_text_edit(json::Input& in) {
  return json::read_struct(in, json::Record<TextEdit>{"TextEdit", kTextEditFields});
}

json::Result<Annotation> read_annotation(json::Input& in) {
  return json::read_tagged<Annotation>(
      in, kAnnotationTags, [](json::Input& in, std::size_t variant, json::Form form) -> json::Result<Annotation> {
        switch (variant) {
          case 0:
            return read_annotation_variant(in, json::Record<Callout>{"variant Annotation::Callout", kCalloutFields},
                                           form);
          case 1:
            return read_annotation_variant(
                in, json::Record<Rectangle>{"variant Annotation::Rectangle", kRectangleFields}, form);
          default:
            return read_annotation_variant(in, json::Record<Arrow>{"variant Annotation::Arrow", kArrowFields}, form);
        }
      });
}

template <json::Tree J>
J build_json(const Note& note) {
  J object = J::object();
  object["kind"] = std::string(name_of(note.kind));
  object["text"] = note.text;
  return object;
}

template <json::Tree J>
J build_json(const Link& link) {
  J object = J::object();
  object["label"] = link.label;
  object["url"] = link.url;
  return object;
}

template <json::Tree J>
J build_json(const TextStep& step) {
  J object = J::object();
  object["seq"] = step.seq;
  object["title"] = step.title;
  object["description"] = json::or_null<J>(step.description);
  object["link"] = json::or_null<J>(step.link, [](const Link& link) { return build_json<J>(link); });
  object["notes"] = json::list_of<J>(step.notes, [](const Note& note) { return build_json<J>(note); });
  if (step.uid) object["uid"] = *step.uid;
  return object;
}

template <json::Tree J>
J build_json(const Annotation& annotation) {
  struct Builder {
    J operator()(const Callout& c) const {
      J object = annotation_object<J>("callout", c.id);
      object["number"] = c.number;
      object["x"] = c.x;
      object["y"] = c.y;
      object["label"] = c.label;
      return object;
    }
    J operator()(const Rectangle& r) const {
      J object = annotation_object<J>("rectangle", r.id);
      object["x"] = r.x;
      object["y"] = r.y;
      object["width"] = r.width;
      object["height"] = r.height;
      object["label"] = r.label;
      return object;
    }
    J operator()(const Arrow& a) const {
      J object = annotation_object<J>("arrow", a.id);
      object["x1"] = a.x1;
      object["y1"] = a.y1;
      object["x2"] = a.x2;
      object["y2"] = a.y2;
      object["label"] = a.label;
      return object;
    }
  };
  return std::visit(Builder{}, annotation);
}

template json::Value build_json<json::Value>(const Note&);
template json::Ordered build_json<json::Ordered>(const Note&);
template json::Value build_json<json::Value>(const Link&);
template json::Ordered build_json<json::Ordered>(const Link&);
template json::Value build_json<json::Value>(const TextStep&);
template json::Ordered build_json<json::Ordered>(const TextStep&);
template json::Value build_json<json::Value>(const Annotation&);
template json::Ordered build_json<json::Ordered>(const Annotation&);

}  // namespace recorder::records
