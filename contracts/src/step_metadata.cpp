#include "contracts/step_metadata.hpp"

#include "contracts/embedded.hpp"
#include "contracts/texts.hpp"
#include "json/read.hpp"

namespace contracts {

namespace {

using json::field;

constexpr json::Field<AppContract> kAppFields[] = {
    field<&AppContract::keyMax, json::read_u64>("keyMax"),
    field<&AppContract::nameMax, json::read_u64>("nameMax"),
    field<&AppContract::versionMax, json::read_u64>("versionMax"),
    field<&AppContract::iconMaxChars, json::read_u64>("iconMaxChars"),
    field<&AppContract::iconPrefixes, json::read_list<json::read_string>>("iconPrefixes"),
};
constexpr json::Record<AppContract> kAppRecord{"AppContract", kAppFields};

constexpr json::Field<PlaceContract> kPlaceFields[] = {
    field<&PlaceContract::outcomeKinds, json::read_list<json::read_string>>("outcomeKinds"),
    field<&PlaceContract::targetStates, json::read_list<json::read_string>>("targetStates"),
};
constexpr json::Record<PlaceContract> kPlaceRecord{"PlaceContract", kPlaceFields};

json::Result<AppContract> read_app(json::Input& in) { return json::read_struct(in, kAppRecord); }
json::Result<PlaceContract> read_place(json::Input& in) { return json::read_struct(in, kPlaceRecord); }

}  // namespace

json::Result<AppContract> read_app_contract(std::string_view text) { return json::read_text(text, read_app); }
json::Result<PlaceContract> read_place_contract(std::string_view text) { return json::read_text(text, read_place); }

AppContract built_app_contract(std::string_view text) { return built_or_stop(read_app_contract(text), kAppStop); }
PlaceContract built_place_contract(std::string_view text) {
  return built_or_stop(read_place_contract(text), kPlaceStop);
}

const AppContract& app_contract() {
  static const AppContract contract = built_app_contract(capture_app_text());
  return contract;
}

const PlaceContract& place_contract() {
  static const PlaceContract contract = built_place_contract(step_place_text());
  return contract;
}

}  // namespace contracts
