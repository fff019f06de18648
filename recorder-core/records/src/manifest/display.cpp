#include "recorder/records/manifest/display.hpp"

#include <cmath>

#include "json/build.hpp"

namespace recorder::manifest {
namespace {

using json::Missing;
using json::Tail;

constexpr json::Field<Display> kDisplayFields[] = {
    json::field<&Display::x, json::read_f64>("x"),
    json::field<&Display::y, json::read_f64>("y"),
    json::field<&Display::width, json::read_f64>("width"),
    json::field<&Display::height, json::read_f64>("height"),
    json::field<&Display::scale, json::read_f64>("scale"),
};

constexpr std::string_view kThemeNames[] = {"light", "dark"};
constexpr json::Names kThemes{kThemeNames};

using json::read_optional_text;

constexpr json::Field<System> kSystemFields[] = {
    json::field<&System::os, json::read_string>("os"),
    json::field<&System::osVersion, read_optional_text>("osVersion", Missing::keeps, Tail::may_end),
    json::field<&System::theme, json::read_optional<read_theme>>("theme", Missing::keeps, Tail::may_end),
    json::field<&System::language, read_optional_text>("language", Missing::keeps, Tail::may_end),
};

double hundredths(double value) { return std::round(value * 100) / 100; }

double finite_or_zero(double value) { return std::isfinite(value) ? value : 0; }

}  // namespace

json::Result<Display> read_display(json::Input& in) {
  return json::read_struct(in, json::Record<Display>{"Display", kDisplayFields});
}

json::Value build_json(const Display& display) {
  json::Value object = json::Value::object();
  object["x"] = display.x;
  object["y"] = display.y;
  object["width"] = display.width;
  object["height"] = display.height;
  object["scale"] = display.scale;
  return object;
}

Display stored_display(const Display& raw) {
  return Display{finite_or_zero(hundredths(raw.x)), finite_or_zero(hundredths(raw.y)),
                 finite_or_zero(hundredths(raw.width)), finite_or_zero(hundredths(raw.height)),
                 finite_or_zero(raw.scale)};
}

DisplayList build_display_list(std::span<const Display> step_displays) {
  DisplayList list;
  list.indexes.reserve(step_displays.size());
  for (const Display& raw : step_displays) {
    const Display entry = stored_display(raw);
    std::size_t at = 0;
    while (at < list.displays.size() && !(list.displays[at] == entry)) ++at;
    if (at == list.displays.size()) list.displays.push_back(entry);
    list.indexes.push_back(at);
  }
  return list;
}

std::string_view name_of(Theme theme) { return kThemeNames[static_cast<std::size_t>(theme)]; }

json::Result<Theme> read_theme(json::Input& in) { return json::read_enum<Theme, kThemes>(in); }

json::Result<System> read_system(json::Input& in) {
  return json::read_struct(in, json::Record<System>{"System", kSystemFields});
}

json::Value build_json(const System& system) {
  json::Value object = json::Value::object();
  object["os"] = system.os;
  object["osVersion"] = json::or_null<json::Value>(system.osVersion);
  object["theme"] = system.theme ? json::Value(std::string(name_of(*system.theme))) : json::Value(nullptr);
  object["language"] = json::or_null<json::Value>(system.language);
  return object;
}

}  // namespace recorder::manifest
