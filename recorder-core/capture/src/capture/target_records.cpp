#include "recorder/capture/target_records.hpp"

namespace recorder::capture {
namespace {

using json::Missing;
using json::Tail;

constexpr std::string_view kTargetKindNames[] = {"screen", "app", "window"};
constexpr json::Names kTargetKinds{kTargetKindNames};
constexpr json::Tags kPickTags{"Pick", "kind", kTargetKindNames};

constexpr json::Field<Pick::Screen> kScreenFields[] = {
    json::field<&Pick::Screen::display, json::read_optional<json::read_u32>>("display", Missing::keeps,
                                                                               Tail::may_end),
};
constexpr json::Field<Pick::App> kAppFields[] = {
    json::field<&Pick::App::pid, json::read_i32>("pid"),
};
constexpr json::Field<Pick::Window> kWindowFields[] = {
    json::field<&Pick::Window::window, json::read_u32>("window"),
};

constexpr json::Field<ChosenDisplay> kChosenDisplayFields[] = {
    json::field<&ChosenDisplay::identity, json::read_string>("identity"),
};

constexpr json::Field<ChosenApp> kChosenAppFields[] = {
    json::field<&ChosenApp::bundle, json::read_optional<json::read_string>>("bundle", Missing::keeps, Tail::may_end),
    json::field<&ChosenApp::name, json::read_string>("name"),
};

constexpr json::Field<Remembered> kRememberedFields[] = {
    json::field<&Remembered::kind, read_target_kind>("kind", Missing::keeps, Tail::may_end),
    json::field<&Remembered::display, json::read_optional<read_chosen_display>>("display", Missing::keeps,
                                                                                Tail::may_end),
    json::field<&Remembered::app, json::read_optional<read_chosen_app>>("app", Missing::keeps, Tail::may_end),
};

template <class V>
json::Result<Pick> read_pick_variant(json::Input& in, const json::Record<V>& record, json::Form form) {
  auto variant = json::read_variant_fields(in, record, form);
  if (!variant) return std::move(variant).failure();
  return Pick{std::move(*variant)};
}

}  // namespace

std::string_view name_of(TargetKind kind) { return kTargetKindNames[static_cast<std::size_t>(kind)]; }

json::Result<TargetKind> read_target_kind(json::Input& in) { return json::read_enum<TargetKind, kTargetKinds>(in); }

json::Result<Pick> read_pick(json::Input& in) {
  return json::read_tagged<Pick>(in, kPickTags,
                                 [](json::Input& in, std::size_t variant, json::Form form) -> json::Result<Pick> {
                                   switch (variant) {
                                     case 0:
                                       return read_pick_variant(
                                           in, json::Record<Pick::Screen>{"variant Pick::Screen", kScreenFields}, form);
                                     case 1:
                                       return read_pick_variant(
                                           in, json::Record<Pick::App>{"variant Pick::App", kAppFields}, form);
                                     default:
                                       return read_pick_variant(
                                           in, json::Record<Pick::Window>{"variant Pick::Window", kWindowFields}, form);
                                   }
                                 });
}

json::Result<ChosenDisplay> read_chosen_display(json::Input& in) {
  return json::read_struct(in, json::Record<ChosenDisplay>{"ChosenDisplay", kChosenDisplayFields});
}

json::Result<ChosenApp> read_chosen_app(json::Input& in) {
  return json::read_struct(in, json::Record<ChosenApp>{"ChosenApp", kChosenAppFields});
}

json::Result<Remembered> read_remembered(json::Input& in) {
  return json::read_struct(in, json::Record<Remembered>{"Remembered", kRememberedFields});
}

}  // namespace recorder::capture
