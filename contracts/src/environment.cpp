#include "contracts/environment.hpp"

#include "contracts/embedded.hpp"
#include "json/read.hpp"

namespace contracts {

namespace {

using json::field;

constexpr json::Field<EnvironmentContract> kFields[] = {
    field<&EnvironmentContract::systems, json::read_list<json::read_string>>("systems"),
    field<&EnvironmentContract::themes, json::read_list<json::read_string>>("themes"),
    field<&EnvironmentContract::versionMax, json::read_u64>("versionMax"),
    field<&EnvironmentContract::languageMax, json::read_u64>("languageMax"),
    field<&EnvironmentContract::sizeMax, json::read_u32>("sizeMax"),
};
constexpr json::Record<EnvironmentContract> kRecord{"EnvironmentContract", kFields};

json::Result<EnvironmentContract> read_record(json::Input& in) { return json::read_struct(in, kRecord); }

}  // namespace

json::Result<EnvironmentContract> read_environment_contract(std::string_view text) {
  return json::read_text(text, read_record);
}

const EnvironmentContract& environment_contract() {
  static const EnvironmentContract contract =
      built_or_stop(read_environment_contract(capture_environment_text()), kEnvironmentStop);
  return contract;
}

}  // namespace contracts
