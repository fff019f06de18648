#include "recorder/settings/never_app.hpp"

namespace recorder::settings {
namespace {

using json::Missing;
using json::Tail;

constexpr json::Field<NeverApp> kNeverAppFields[] = {
    json::field<&NeverApp::bundle, json::read_string>("bundle"),
    json::field<&NeverApp::name, json::read_string>("name"),
    json::field<&NeverApp::chosen, json::read_bool>("chosen", Missing::keeps, Tail::may_end),
};

}  // namespace

json::Result<NeverApp> read_never_app(json::Input& in) {
  return json::read_struct(in, json::Record<NeverApp>{"NeverApp", kNeverAppFields});
}

json::Ordered build_json(const NeverApp& app) {
  json::Ordered object = json::Ordered::object();
  object["bundle"] = app.bundle;
  object["name"] = app.name;
  if (app.chosen) object["chosen"] = true;
  return object;
}

}  // namespace recorder::settings
