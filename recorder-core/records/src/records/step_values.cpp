#include "recorder/records/step_values.hpp"

#include "recorder/records/box.hpp"

namespace recorder::records {
namespace {

using json::Missing;
using json::Tail;

constexpr std::string_view kVerbNames[] = {"click", "type", "key"};
constexpr std::string_view kSideNames[] = {"left", "right"};
constexpr std::string_view kOutcomeNames[] = {"dialog", "window", "menu"};
constexpr json::Names kVerbs{kVerbNames};
constexpr json::Names kSides{kSideNames};
constexpr json::Names kOutcomes{kOutcomeNames};

constexpr json::Field<Held> kHeldFields[] = {
    json::field<&Held::control, json::read_bool>("control"),
    json::field<&Held::option, json::read_bool>("option"),
    json::field<&Held::shift, json::read_bool>("shift"),
    json::field<&Held::command, json::read_bool>("command"),
};

constexpr json::Field<Kind> kKindFields[] = {
    json::field<&Kind::button, read_side>("button"),
    json::field<&Kind::count, json::read_u32>("count"),
    json::field<&Kind::modifiers, read_held>("modifiers"),
};

constexpr json::Field<Point> kPointFields[] = {
    json::field<&Point::x, json::read_f64>("x"),
    json::field<&Point::y, json::read_f64>("y"),
};

constexpr json::Field<Pixel> kPixelFields[] = {
    json::field<&Pixel::pixelX, json::read_f64>("pixelX"),
    json::field<&Pixel::pixelY, json::read_f64>("pixelY"),
};

constexpr json::Field<Offset> kOffsetFields[] = {
    json::field<&Offset::x, json::read_u32>("x"),
    json::field<&Offset::y, json::read_u32>("y"),
};

constexpr json::Field<FrameFile> kFrameFileFields[] = {
    json::field<&FrameFile::file, json::read_string>("file"),
    json::field<&FrameFile::pixelWidth, json::read_u32>("pixelWidth"),
    json::field<&FrameFile::pixelHeight, json::read_u32>("pixelHeight"),
    json::field<&FrameFile::scale, json::read_f64>("scale"),
    json::field<&FrameFile::inset, read_offset>("inset", Missing::keeps, Tail::may_end),
};

constexpr json::Field<StepApp> kStepAppFields[] = {
    json::field<&StepApp::name, json::read_string>("name"),
    json::field<&StepApp::key, json::read_optional<json::read_string>>("key", Missing::keeps),
    json::field<&StepApp::version, json::read_optional<json::read_string>>("version", Missing::keeps, Tail::may_end),
};

}  // namespace

std::string_view name_of(Verb verb) { return kVerbNames[static_cast<std::size_t>(verb)]; }
std::string_view name_of(Side side) { return kSideNames[static_cast<std::size_t>(side)]; }
std::string_view name_of(Outcome outcome) { return kOutcomeNames[static_cast<std::size_t>(outcome)]; }

json::Result<Verb> read_verb(json::Input& in) { return json::read_enum<Verb, kVerbs>(in); }
json::Result<Side> read_side(json::Input& in) { return json::read_enum<Side, kSides>(in); }
json::Result<Outcome> read_outcome(json::Input& in) { return json::read_enum<Outcome, kOutcomes>(in); }

std::optional<Outcome> outcome_kind_of_name(std::string_view name) {
  if (auto index = json::index_of_name(name, kOutcomes)) return static_cast<Outcome>(*index);
  return std::nullopt;
}

json::Result<Held> read_held(json::Input& in) { return json::read_struct(in, json::Record<Held>{"Held", kHeldFields}); }
json::Result<Kind> read_kind(json::Input& in) { return json::read_struct(in, json::Record<Kind>{"Kind", kKindFields}); }
json::Result<Point> read_point(json::Input& in) {
  return json::read_struct(in, json::Record<Point>{"Point", kPointFields});
}
json::Result<Pixel> read_pixel(json::Input& in) {
  return json::read_struct(in, json::Record<Pixel>{"Pixel", kPixelFields});
}
json::Result<PercentBox> read_percent_box(json::Input& in) { return read_box<PercentBox>(in, "PercentBox"); }
json::Result<Offset> read_offset(json::Input& in) {
  return json::read_struct(in, json::Record<Offset>{"Offset", kOffsetFields});
}
json::Result<FrameFile> read_frame_file(json::Input& in) {
  return json::read_struct(in, json::Record<FrameFile>{"FrameFile", kFrameFileFields});
}
json::Result<StepApp> read_step_app(json::Input& in) {
  return json::read_struct(in, json::Record<StepApp>{"StepApp", kStepAppFields});
}

template <json::Tree J>
J build_json(const Held& held) {
  J object = J::object();
  object["control"] = held.control;
  object["option"] = held.option;
  object["shift"] = held.shift;
  object["command"] = held.command;
  return object;
}

template <json::Tree J>
J build_json(const Kind& kind) {
  J object = J::object();
  object["button"] = std::string(name_of(kind.button));
  object["count"] = kind.count;
  object["modifiers"] = build_json<J>(kind.modifiers);
  return object;
}

template <json::Tree J>
J build_json(const Point& point) {
  J object = J::object();
  object["x"] = point.x;
  object["y"] = point.y;
  return object;
}

template <json::Tree J>
J build_json(const Pixel& pixel) {
  J object = J::object();
  object["pixelX"] = pixel.pixelX;
  object["pixelY"] = pixel.pixelY;
  return object;
}

template <json::Tree J>
J build_json(const PercentBox& box) {
  return build_box<J>(box);
}

template <json::Tree J>
J build_json(const Offset& offset) {
  J object = J::object();
  object["x"] = offset.x;
  object["y"] = offset.y;
  return object;
}

template <json::Tree J>
J build_json(const FrameFile& frame) {
  J object = J::object();
  object["file"] = frame.file;
  object["pixelWidth"] = frame.pixelWidth;
  object["pixelHeight"] = frame.pixelHeight;
  object["scale"] = frame.scale;
  object["inset"] = build_json<J>(frame.inset);
  return object;
}

template <json::Tree J>
J build_json(const StepApp& app) {
  J object = J::object();
  object["name"] = app.name;
  object["key"] = json::or_null<J>(app.key);
  object["version"] = json::or_null<J>(app.version);
  return object;
}

#define RECORDER_RECORDS_BUILDERS(J)                 \
  template J build_json<J>(const Held&);       \
  template J build_json<J>(const Kind&);       \
  template J build_json<J>(const Point&);      \
  template J build_json<J>(const Pixel&);      \
  template J build_json<J>(const PercentBox&); \
  template J build_json<J>(const Offset&);     \
  template J build_json<J>(const FrameFile&);  \
  template J build_json<J>(const StepApp&);
RECORDER_RECORDS_BUILDERS(json::Value)
RECORDER_RECORDS_BUILDERS(json::Ordered)
#undef RECORDER_RECORDS_BUILDERS

}  // namespace recorder::records
