#pragma once

// The clicked control as a recorded step keeps it, and the small records in
// which a guide step's metadata carries its control and app.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/build.hpp"
#include "json/read.hpp"

namespace recorder::records {

// A rectangle in desktop coordinates.
struct Bounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Bounds&) const = default;
};

struct Element {
  // Free text to the records: a name of the role vocabulary as the lookup
  // gives it, kept as it is either way.
  std::string role;
  std::optional<std::string> name;
  std::optional<Bounds> bounds;
  bool secure = false;
  std::optional<std::string> identifier;
  // "dialog" or "menu" as the recorder writes it; any text reads back as is.
  std::optional<std::string> surface;
  std::optional<bool> switched;
  std::optional<std::string> section;
  // Label digests, never label texts (label_digest).
  std::vector<std::string> siblings;
  std::optional<std::string> near;
  bool operator==(const Element&) const = default;
};

json::Result<Bounds> read_bounds(json::Input& in);
json::Result<Element> read_element(json::Input& in);

template <json::Tree J> J build_json(const Bounds& bounds);
// Leaves out section, siblings and near when absent or empty.
template <json::Tree J> J build_json(const Element& element);

// The digest under which a label is kept: white-space runs collapsed to one
// space, both ends trimmed, fully lowercased, then the 64-bit FNV-1a hash of
// the UTF-8 bytes as 16 lowercase hexadecimal digits.
std::string label_digest(std::string_view label);

// Where a step's control sits, as a guide step's metadata carries it.
struct StepSurface {
  std::string kind;
};

struct StepContext {
  std::optional<StepSurface> surface;
  std::optional<std::string> section;
  std::vector<std::string> siblings;
  std::optional<std::string> near;
};

// The app of a step in a guide step's metadata. The values come trimmed and
// cut from the metadata writer; this only gives their stored form.
struct CaptureApp {
  std::string kind = "app";
  std::string key;
  std::string name;
  std::optional<std::string> version;
};

// Stored forms; every absent value and empty list is left out.
json::Value build_json(const StepSurface& surface);
json::Value build_json(const StepContext& context);
json::Value build_json(const CaptureApp& app);

}  // namespace recorder::records
