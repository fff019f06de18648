#pragma once

// What a recording notes about the computer it is made on, and what each
// step carries of it: the system record of the manifest header and a step's
// environment. The facts that fill them are gathered elsewhere; this header
// holds the records and their JSON forms, so that the gatherers and the
// writers agree on one shape.

#include <cstdint>
#include <optional>
#include <string>

#include "json/build.hpp"
#include "recorder/records/manifest/display.hpp"

namespace recorder::system {

// `os`, `osVersion`, `theme`, `language`; its stored form is the manifest's.
using manifest::System;
using manifest::Theme;

struct EnvironmentOs {
  std::string name;
  // The untrimmed version text; none when it was blank or too long.
  std::optional<std::string> version;
  bool operator==(const EnvironmentOs&) const = default;
};

// The recorded size in whole points.
struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WindowSize&) const = default;
};

// Each part is kept only when it passed the environment contract's limits;
// a step whose four parts are all none carries no environment at all.
struct StepEnvironment {
  std::optional<EnvironmentOs> os;
  std::optional<WindowSize> window;
  std::optional<Theme> theme;
  std::optional<std::string> language;
  bool operator==(const StepEnvironment&) const = default;
};

// The environment object: only the parts that are there, in the order os,
// window, theme, language; inside `os`, `version` only when known. Built
// as either tree so that the outer document decides the layout.
template <json::Tree J>
J build_step_environment(const StepEnvironment& environment);

// The compact text of the same object.
std::string step_environment_json(const StepEnvironment& environment);

}  // namespace recorder::system
