#include "recorder/system/system_record.hpp"

#include "json/print.hpp"

namespace recorder::system {

template <json::Tree J>
J build_step_environment(const StepEnvironment& environment) {
  J object = J::object();
  if (environment.os) {
    J os = J::object();
    os["name"] = environment.os->name;
    if (environment.os->version) os["version"] = *environment.os->version;
    object["os"] = std::move(os);
  }
  if (environment.window) {
    J window = J::object();
    window["width"] = environment.window->width;
    window["height"] = environment.window->height;
    object["window"] = std::move(window);
  }
  if (environment.theme) object["theme"] = std::string(manifest::name_of(*environment.theme));
  if (environment.language) object["language"] = *environment.language;
  return object;
}

template json::Value build_step_environment<json::Value>(const StepEnvironment&);
template json::Ordered build_step_environment<json::Ordered>(const StepEnvironment&);

std::string step_environment_json(const StepEnvironment& environment) {
  return json::message_text(build_step_environment<json::Ordered>(environment));
}

}  // namespace recorder::system
