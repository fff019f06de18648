#include "recorder/settings/choices.hpp"

namespace recorder::settings {
namespace {

constexpr std::string_view kAppearanceNames[] = {"system", "light", "dark"};
constexpr json::Names kAppearances{kAppearanceNames};

}  // namespace

std::string_view name_of(Appearance appearance) { return kAppearanceNames[static_cast<std::size_t>(appearance)]; }

json::Result<Appearance> read_appearance(json::Input& in) { return json::read_enum<Appearance, kAppearances>(in); }

}  // namespace recorder::settings
