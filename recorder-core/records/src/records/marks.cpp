#include "recorder/records/marks.hpp"

#include <string>

#include "recorder/records/box.hpp"

namespace recorder::records {
namespace {

constexpr std::string_view kMarkKindNames[] = {"email",    "phone",  "card",    "iban",  "secret",
                                               "address",  "password", "byHand", "settled", "other"};
constexpr json::Names kMarkKinds{kMarkKindNames, static_cast<std::size_t>(MarkKind::other)};

constexpr json::Field<Mark> kMarkFields[] = {
    json::field<&Mark::kind, read_mark_kind>("kind"),
    json::field<&Mark::x, json::read_u32>("x"),
    json::field<&Mark::y, json::read_u32>("y"),
    json::field<&Mark::width, json::read_u32>("width"),
    json::field<&Mark::height, json::read_u32>("height"),
};

}  // namespace

std::string_view name_of(MarkKind kind) { return kMarkKindNames[static_cast<std::size_t>(kind)]; }

json::Result<MarkKind> read_mark_kind(json::Input& in) { return json::read_enum<MarkKind, kMarkKinds>(in); }

json::Result<Mark> read_mark(json::Input& in) { return json::read_struct(in, json::Record<Mark>{"Mark", kMarkFields}); }
json::Result<PctRect> read_pct_rect(json::Input& in) { return read_box<PctRect>(in, "PctRect"); }
json::Result<Rect> read_rect(json::Input& in) { return read_box<Rect>(in, "Rect"); }

template <json::Tree J>
J build_json(const Mark& mark) {
  J object = J::object();
  object["kind"] = std::string(name_of(mark.kind));
  object["x"] = mark.x;
  object["y"] = mark.y;
  object["width"] = mark.width;
  object["height"] = mark.height;
  return object;
}

template <json::Tree J>
J build_json(const PctRect& rect) {
  return build_box<J>(rect);
}

template <json::Tree J>
J build_json(const Rect& rect) {
  return build_box<J>(rect);
}

template json::Value build_json<json::Value>(const Mark&);
template json::Ordered build_json<json::Ordered>(const Mark&);
template json::Value build_json<json::Value>(const PctRect&);
template json::Ordered build_json<json::Ordered>(const PctRect&);
template json::Value build_json<json::Value>(const Rect&);
template json::Ordered build_json<json::Ordered>(const Rect&);

}  // namespace recorder::records
