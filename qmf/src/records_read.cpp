#include <bitset>
#include <vector>

#include "json/read.hpp"
#include "qmf/records.hpp"

namespace qmf {
namespace {

using json::field;
using json::Input;
using json::Kind;
using json::Missing;
using json::Result;
using json::Status;
using json::Tail;

// ------------------------------------------------------- closed records

// Guide documents are closed: a key the record does not have is refused at
// once, before its value is read, so nothing of an unknown member is parsed.
template <class T>
Result<std::size_t> field_index(Input& in, const json::Record<T>& record, std::string_view name) {
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    if (record.fields[i].key == name) return i;
  }
  std::vector<std::string_view> names;
  names.reserve(record.fields.size());
  for (const auto& f : record.fields) names.push_back(f.key);
  return in.fail("unknown field `" + std::string(name) + "`, expected " + json::name_list(names));
}

// The members of the object just entered. `tag` names a member read
// beforehand (an annotation's "type"), which is passed over here.
template <class T>
Status read_closed_fields(Input& in, const json::Record<T>& record, T& out, std::string_view tag = {}) {
  std::bitset<64> seen;
  for (;;) {
    auto key = in.next_key();
    if (!key) return std::move(key).failure();
    if (!*key) break;
    if (!tag.empty() && **key == tag) {
      if (auto s = in.skip(); !s) return s;
      continue;
    }
    auto index = field_index(in, record, **key);
    if (!index) return std::move(index).failure();
    // A key given twice fails even when its first value was null.
    if (seen[*index]) return in.fail("duplicate field `" + **key + "`");
    seen[*index] = true;
    if (auto s = record.fields[*index].read(in, out); !s) return s;
  }
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    if (!seen[i] && record.fields[i].missing == Missing::fails) {
      return json::missing_field(in, record.fields[i].key);
    }
  }
  return json::Ok{};
}

template <class T>
Result<T> read_closed(Input& in, const json::Record<T>& record) {
  T out{};
  switch (in.peek()) {
    case Kind::object:
      if (auto s = in.begin_object(); !s) return std::move(s).failure();
      if (auto s = read_closed_fields(in, record, out); !s) return std::move(s).failure();
      return out;
    case Kind::array:
      if (auto s = in.begin_array(); !s) return std::move(s).failure();
      if (auto s = json::read_array_fields(in, record, out); !s) return std::move(s).failure();
      return out;
    default:
      return json::invalid_type(in, "struct " + std::string(record.name));
  }
}

// ------------------------------------------------------------- values

Result<json::Value> read_object_value(Input& in) {
  if (in.peek() != Kind::object) return json::invalid_type(in, "a map");
  return in.take_any();
}

using json::read_texts;
using json::read_optional_text;
constexpr auto read_optional_u32 = json::read_optional<json::read_u32>;
constexpr auto read_optional_u64 = json::read_optional<json::read_u64>;
constexpr auto read_optional_object = json::read_optional<read_object_value>;
constexpr auto read_optional_any = json::read_optional<json::read_any>;

// ------------------------------------------------------------- records

const json::Field<Link> kLinkFields[] = {
    field<&Link::label, json::read_string>("label"),
    field<&Link::url, json::read_string>("url"),
};
const json::Record<Link> kLink{"Link", kLinkFields};

const json::Field<DecisionOption> kOptionFields[] = {
    field<&DecisionOption::label, json::read_string>("label"),
    field<&DecisionOption::targetStepPosition, read_optional_u32>("targetStepPosition", Missing::keeps),
    field<&DecisionOption::position, json::read_u32>("position"),
};
const json::Record<DecisionOption> kOption{"DecisionOption", kOptionFields};

// "outline", or null for none; also {"outline": null} and {"outline": {}}.
Result<std::optional<RectangleVariant>> read_optional_rectangle_variant(Input& in) {
  static constexpr std::string_view kNames[] = {"outline"};
  switch (in.peek()) {
    case Kind::null:
      if (auto s = in.take_null(); !s) return std::move(s).failure();
      return std::optional<RectangleVariant>{};
    case Kind::string: {
      auto name = in.take_string();
      if (!name) return std::move(name).failure();
      if (*name != kNames[0]) return in.fail(json::unknown_variant(*name, kNames));
      return std::optional<RectangleVariant>{RectangleVariant::outline};
    }
    case Kind::object: {
      if (auto s = in.begin_object(); !s) return std::move(s).failure();
      auto key = in.next_key();
      if (!key) return std::move(key).failure();
      if (!*key) return in.fail("invalid value: map, expected map with a single key");
      if (**key != kNames[0]) return in.fail(json::unknown_variant(**key, kNames));
      if (in.peek() == Kind::null) {
        if (auto s = in.take_null(); !s) return std::move(s).failure();
      } else if (in.peek() == Kind::object) {
        if (auto s = in.begin_object(); !s) return std::move(s).failure();
        auto inner = in.next_key();
        if (!inner) return std::move(inner).failure();
        if (*inner) return in.fail("invalid value: map, expected unit");
      } else {
        return json::invalid_type(in, "unit");
      }
      auto end = in.next_key();
      if (!end) return std::move(end).failure();
      if (*end) return in.fail("invalid value: map, expected map with a single key");
      return std::optional<RectangleVariant>{RectangleVariant::outline};
    }
    default:
      return json::invalid_type(in, "variant identifier");
  }
}

const json::Field<Callout> kCalloutFields[] = {
    field<&Callout::id, json::read_string>("id"),
    field<&Callout::number, json::read_u32>("number"),
    field<&Callout::x, json::read_f64>("x"),
    field<&Callout::y, json::read_f64>("y"),
    field<&Callout::label, json::read_string>("label"),
};
const json::Record<Callout> kCallout{"Annotation::Callout", kCalloutFields};

const json::Field<Rectangle> kRectangleFields[] = {
    field<&Rectangle::id, json::read_string>("id"),
    field<&Rectangle::x, json::read_f64>("x"),
    field<&Rectangle::y, json::read_f64>("y"),
    field<&Rectangle::width, json::read_f64>("width"),
    field<&Rectangle::height, json::read_f64>("height"),
    field<&Rectangle::label, json::read_string>("label"),
    field<&Rectangle::variant, read_optional_rectangle_variant>("variant", Missing::keeps, Tail::may_end),
};
const json::Record<Rectangle> kRectangle{"Annotation::Rectangle", kRectangleFields};

const json::Field<Arrow> kArrowFields[] = {
    field<&Arrow::id, json::read_string>("id"),
    field<&Arrow::x1, json::read_f64>("x1"),
    field<&Arrow::y1, json::read_f64>("y1"),
    field<&Arrow::x2, json::read_f64>("x2"),
    field<&Arrow::y2, json::read_f64>("y2"),
    field<&Arrow::label, json::read_string>("label"),
};
const json::Record<Arrow> kArrow{"Annotation::Arrow", kArrowFields};

constexpr std::string_view kTagKey = "type";
constexpr std::string_view kTagNames[] = {"callout", "rectangle", "arrow"};

Result<std::size_t> read_tag_value(Input& in) {
  if (in.peek() != Kind::string) return json::invalid_type(in, "variant identifier");
  auto name = in.take_string();
  if (!name) return std::move(name).failure();
  for (std::size_t i = 0; i < std::size(kTagNames); ++i) {
    if (kTagNames[i] == *name) return i;
  }
  return in.fail(json::unknown_variant(*name, kTagNames));
}

// The tag may stand anywhere among the members, so the object is walked
// once for it; its other members are then read by the variant.
Result<std::size_t> find_tag(Input& in) {
  if (auto s = in.begin_object(); !s) return std::move(s).failure();
  std::optional<std::size_t> variant;
  for (;;) {
    auto key = in.next_key();
    if (!key) return std::move(key).failure();
    if (!*key) break;
    if (**key != kTagKey) {
      if (auto s = in.skip(); !s) return std::move(s).failure();
      continue;
    }
    if (variant) return in.fail("duplicate field `type`");
    auto found = read_tag_value(in);
    if (!found) return found;
    variant = *found;
  }
  if (!variant) return json::missing_field(in, kTagKey);
  return *variant;
}

template <class V>
Result<Annotation> read_variant(Input& in, const json::Record<V>& record, bool object_form) {
  V out{};
  if (object_form) {
    if (auto s = in.begin_object(); !s) return std::move(s).failure();
    if (auto s = read_closed_fields(in, record, out, kTagKey); !s) return std::move(s).failure();
  } else {
    if (auto s = json::read_array_fields(in, record, out, true); !s) return std::move(s).failure();
  }
  return Annotation{std::move(out)};
}

Result<Annotation> read_variant_by_index(Input& in, std::size_t variant, bool object_form) {
  switch (variant) {
    case 0:
      return read_variant(in, kCallout, object_form);
    case 1:
      return read_variant(in, kRectangle, object_form);
    default:
      return read_variant(in, kArrow, object_form);
  }
}

constexpr auto read_annotations = json::read_list<read_qmf_annotation>;

const json::Field<Media> kMediaFields[] = {
    field<&Media::file, json::read_string>("file"),
    field<&Media::mimeType, json::read_string>("mimeType"),
    field<&Media::width, json::read_u32>("width"),
    field<&Media::height, json::read_u32>("height"),
    field<&Media::annotations, read_annotations>("annotations"),
};
const json::Record<Media> kMedia{"Media", kMediaFields};

constexpr auto read_links = json::read_list<read_qmf_link>;
constexpr auto read_options = json::read_list<read_qmf_decision_option>;
constexpr auto read_optional_media = json::read_optional<read_qmf_media>;

const json::Field<Step> kStepFields[] = {
    field<&Step::position, json::read_u32>("position"),
    field<&Step::stepType, json::read_string>("stepType"),
    field<&Step::title, json::read_string>("title"),
    field<&Step::bodyRichtext, read_optional_any>("bodyRichtext", Missing::keeps),
    field<&Step::links, read_links>("links"),
    field<&Step::estimatedMinutes, read_optional_u32>("estimatedMinutes", Missing::keeps),
    field<&Step::metadata, read_optional_object>("metadata", Missing::keeps),
    field<&Step::decisionOptions, read_options>("decisionOptions"),
    field<&Step::media, read_optional_media>("media", Missing::keeps),
};
const json::Record<Step> kStep{"Step", kStepFields};

constexpr auto read_steps = json::read_list<read_qmf_step>;

const json::Field<Guide> kGuideFields[] = {
    field<&Guide::id, json::read_string>("id"),
    field<&Guide::title, json::read_string>("title"),
    field<&Guide::description, read_optional_text>("description", Missing::keeps),
    field<&Guide::outcome, read_optional_text>("outcome", Missing::keeps),
    field<&Guide::kind, json::read_string>("kind"),
    field<&Guide::visibility, json::read_string>("visibility"),
    field<&Guide::tags, read_texts>("tags"),
    field<&Guide::estimatedMinutes, read_optional_u32>("estimatedMinutes", Missing::keeps),
    field<&Guide::metadata, read_optional_object>("metadata", Missing::keeps),
    field<&Guide::steps, read_steps>("steps"),
};
const json::Record<Guide> kGuide{"Guide", kGuideFields};

Result<Guide> read_guide_value(Input& in) { return read_qmf_guide(in); }

const json::Field<GuideDoc> kGuideDocFields[] = {
    field<&GuideDoc::schemaVersion, json::read_u32>("schemaVersion"),
    field<&GuideDoc::exportedAt, json::read_string>("exportedAt"),
    field<&GuideDoc::guide, read_guide_value>("guide"),
};
const json::Record<GuideDoc> kGuideDoc{"GuideDoc", kGuideDocFields};

const json::Field<CreatedBy> kCreatedByFields[] = {
    field<&CreatedBy::app, json::read_string>("app"),
    field<&CreatedBy::version, json::read_string>("version"),
    field<&CreatedBy::system, json::read_string>("system"),
};
const json::Record<CreatedBy> kCreatedBy{"CreatedBy", kCreatedByFields};
Result<CreatedBy> read_created_by(Input& in) { return read_closed(in, kCreatedBy); }

const json::Field<FileEntry> kFileEntryFields[] = {
    field<&FileEntry::sha256, json::read_string>("sha256"),
    field<&FileEntry::bytes, json::read_u64>("bytes"),
};
const json::Record<FileEntry> kFileEntry{"FileEntry", kFileEntryFields};
Result<FileEntry> read_file_entry(Input& in) { return read_closed(in, kFileEntry); }

// A name given twice in `files` keeps its later value.
constexpr auto read_files = json::read_map<read_file_entry>;

const json::Field<Envelope> kEnvelopeFields[] = {
    field<&Envelope::format, json::read_string>("format"),
    field<&Envelope::formatVersion, json::read_u32>("formatVersion"),
    field<&Envelope::createdAt, json::read_string>("createdAt"),
    field<&Envelope::createdBy, read_created_by>("createdBy"),
    field<&Envelope::guides, read_texts>("guides"),
    field<&Envelope::files, read_files>("files"),
};
const json::Record<Envelope> kEnvelope{"Envelope", kEnvelopeFields};

// The probe is open: other keys are skipped, as a newer program may add them.
const json::Field<Versioned> kVersionedFields[] = {
    field<&Versioned::format, read_optional_text>("format", Missing::keeps),
    field<&Versioned::formatVersion, read_optional_u64>("formatVersion", Missing::keeps),
    field<&Versioned::schemaVersion, read_optional_u64>("schemaVersion", Missing::keeps),
};
const json::Record<Versioned> kVersioned{"Versioned", kVersionedFields};

Result<Versioned> read_versioned_value(Input& in) { return json::read_struct(in, kVersioned); }
Result<Envelope> read_envelope_value(Input& in) { return read_closed(in, kEnvelope); }
Result<GuideDoc> read_guide_doc_value(Input& in) { return read_closed(in, kGuideDoc); }

}  // namespace

Result<Guide> read_qmf_guide(Input& in) { return read_closed(in, kGuide); }
Result<Step> read_qmf_step(Input& in) { return read_closed(in, kStep); }
Result<Link> read_qmf_link(Input& in) { return read_closed(in, kLink); }
Result<DecisionOption> read_qmf_decision_option(Input& in) { return read_closed(in, kOption); }
Result<Media> read_qmf_media(Input& in) { return read_closed(in, kMedia); }

Result<Annotation> read_qmf_annotation(Input& in) {
  switch (in.peek()) {
    case Kind::object: {
      auto mark = in.bookmark();
      auto variant = find_tag(in);
      if (!variant) return std::move(variant).failure();
      in.rewind(*mark);
      return read_variant_by_index(in, *variant, true);
    }
    case Kind::array: {
      if (auto s = in.begin_array(); !s) return std::move(s).failure();
      auto more = in.next_element();
      if (!more) return std::move(more).failure();
      if (!*more) return json::missing_field(in, kTagKey);
      auto variant = read_tag_value(in);
      if (!variant) return std::move(variant).failure();
      return read_variant_by_index(in, *variant, false);
    }
    default:
      return json::invalid_type(in, "internally tagged enum Annotation");
  }
}

Result<std::size_t> qmf_guide_field_of_name(Input& in, std::string_view name) {
  return field_index(in, kGuide, name);
}
Result<std::size_t> qmf_step_field_of_name(Input& in, std::string_view name) {
  return field_index(in, kStep, name);
}
Result<std::size_t> media_field_of_name(Input& in, std::string_view name) {
  return field_index(in, kMedia, name);
}
Result<std::size_t> callout_field_of_name(Input& in, std::string_view name) {
  return field_index(in, kCallout, name);
}
Result<std::size_t> rectangle_field_of_name(Input& in, std::string_view name) {
  return field_index(in, kRectangle, name);
}
Result<std::size_t> arrow_field_of_name(Input& in, std::string_view name) {
  return field_index(in, kArrow, name);
}

Result<Annotation> read_annotation_value(json::Value value) {
  json::TreeInput in(value);
  return read_qmf_annotation(in);
}

Result<AnnotationTag> read_annotation_tag(json::Value value) {
  json::TreeInput in(value);
  auto index = read_tag_value(in);
  if (!index) return std::move(index).failure();
  return static_cast<AnnotationTag>(*index);
}

Result<Guide> read_qmf_guide_text(std::string_view text) { return json::read_text(text, read_guide_value); }

Result<Versioned> read_qmf_versioned(std::string_view bytes) {
  return json::read_text(bytes, read_versioned_value);
}
Result<Envelope> read_qmf_envelope(std::string_view bytes) {
  return json::read_text(bytes, read_envelope_value);
}
Result<GuideDoc> read_guide_doc(std::string_view bytes) {
  return json::read_text(bytes, read_guide_doc_value);
}

}  // namespace qmf
