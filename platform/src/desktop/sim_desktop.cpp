#include "platform/desktop/sim.hpp"

#include <cmath>
#include <limits>

#include "json/parse.hpp"

namespace platform::desktop {

namespace {

Result<Rect> read_rect(const json::Value& v, const std::string& where) {
  if (!v.is_array() || v.size() != 4) return Error{where + " must be [x, y, width, height]"};
  std::int32_t parts[4];
  for (int i = 0; i < 4; ++i) {
    const auto& n = v[i];
    if (!n.is_number_integer()) return Error{where + " must hold whole numbers"};
    auto value = n.get<std::int64_t>();
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max() ||
        (i >= 2 && value <= 0)) {
      return Error{where + " is out of range"};
    }
    parts[i] = static_cast<std::int32_t>(value);
  }
  return Rect{parts[0], parts[1], parts[2], parts[3]};
}

}  // namespace

Result<std::unique_ptr<SimDesktop>> SimDesktop::from_scenario(const json::Value& scenario) {
  if (!scenario.is_object()) return Error{"a scenario must be a JSON object"};
  auto sim = std::make_unique<SimDesktop>();
  std::vector<Display> displays;
  if (auto it = scenario.find("displays"); it != scenario.end()) {
    if (!it->is_array()) return Error{"the scenario's displays must be a list"};
    for (std::size_t i = 0; i < it->size(); ++i) {
      const auto& d = (*it)[i];
      std::string where = "display " + std::to_string(i);
      if (!d.is_object()) return Error{where + " must be an object"};
      Display display;
      display.id = d.contains("id") && d["id"].is_string() ? d["id"].get<std::string>() : std::to_string(i + 1);
      display.name = d.contains("name") && d["name"].is_string() ? d["name"].get<std::string>() : "";
      if (!d.contains("bounds")) return Error{where + " has no bounds"};
      auto bounds = read_rect(d["bounds"], where + " bounds");
      if (!bounds) return bounds.error();
      display.bounds = *bounds;
      display.work_area = display.bounds;
      if (d.contains("workArea")) {
        auto work = read_rect(d["workArea"], where + " workArea");
        if (!work) return work.error();
        display.work_area = *work;
      }
      if (d.contains("scale")) {
        if (!d["scale"].is_number() || !std::isfinite(d["scale"].get<double>()) || d["scale"].get<double>() <= 0) {
          return Error{where + " scale must be a positive number"};
        }
        display.scale = d["scale"].get<double>();
      }
      display.primary = d.contains("primary") && d["primary"].is_boolean() && d["primary"].get<bool>();
      displays.push_back(std::move(display));
    }
  }
  sim->set_displays(std::move(displays));
  return sim;
}

Result<std::unique_ptr<SimDesktop>> SimDesktop::from_scenario_text(std::string_view text) {
  auto scenario = json::parse_tree(text);
  if (!scenario) return Error{"the scenario is not valid JSON: " + scenario.error()};
  return from_scenario(*scenario);
}

std::vector<Display> SimDesktop::displays() const {
  std::lock_guard lock(mutex_);
  return displays_;
}

void SimDesktop::set_displays(std::vector<Display> displays) {
  std::lock_guard lock(mutex_);
  displays_ = std::move(displays);
}

}  // namespace platform::desktop
