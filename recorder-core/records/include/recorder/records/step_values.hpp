#pragma once

// The small records a recorded step is made of: what was done (Verb), how
// the click was made (Kind, Side, Held), where (Point, Pixel), boxes on the
// picture (PercentBox), the picture file (FrameFile, Offset), the app
// (StepApp) and what opened (Outcome).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/build.hpp"
#include "json/read.hpp"

namespace recorder::records {

enum class Verb { click, type, key };
enum class Side { left, right };
enum class Outcome { dialog, window, menu };

std::string_view name_of(Verb verb);
std::string_view name_of(Side side);
std::string_view name_of(Outcome outcome);

json::Result<Verb> read_verb(json::Input& in);
json::Result<Side> read_side(json::Input& in);
json::Result<Outcome> read_outcome(json::Input& in);

// The outcome a text names, compared exactly; none for any other text.
std::optional<Outcome> outcome_kind_of_name(std::string_view name);

// The modifier keys held at a press.
struct Held {
  bool control = false;
  bool option = false;
  bool shift = false;
  bool command = false;
  bool operator==(const Held&) const = default;
};

// How a click was made.
struct Kind {
  Side button = Side::left;
  std::uint32_t count = 1;
  Held modifiers;
  bool operator==(const Kind&) const = default;
};

// The clicked point in logical screen coordinates.
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// The click marker on the step's picture, in pixels of the picture.
struct Pixel {
  double pixelX = 0;
  double pixelY = 0;
  bool operator==(const Pixel&) const = default;
};

// A box in percent of the picture's width and height.
struct PercentBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const PercentBox&) const = default;
};

// Where the display's top-left corner lies in the picture, in pixels.
struct Offset {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  bool operator==(const Offset&) const = default;
};

// The step's picture file in the recording folder.
struct FrameFile {
  std::string file;
  std::uint32_t pixelWidth = 0;
  std::uint32_t pixelHeight = 0;
  double scale = 1;
  Offset inset;
  bool operator==(const FrameFile&) const = default;
};

// The app in which the step happened.
struct StepApp {
  std::string name;
  std::optional<std::string> key;
  std::optional<std::string> version;
  bool operator==(const StepApp&) const = default;
};

json::Result<Held> read_held(json::Input& in);
json::Result<Kind> read_kind(json::Input& in);
json::Result<Point> read_point(json::Input& in);
json::Result<Pixel> read_pixel(json::Input& in);
json::Result<PercentBox> read_percent_box(json::Input& in);
json::Result<Offset> read_offset(json::Input& in);
json::Result<FrameFile> read_frame_file(json::Input& in);
json::Result<StepApp> read_step_app(json::Input& in);

// Builders in declared order: as json::Value the stored form, as
// json::Ordered the message form.
template <json::Tree J> J build_json(const Held& held);
template <json::Tree J> J build_json(const Kind& kind);
template <json::Tree J> J build_json(const Point& point);
template <json::Tree J> J build_json(const Pixel& pixel);
template <json::Tree J> J build_json(const PercentBox& box);
template <json::Tree J> J build_json(const Offset& offset);
template <json::Tree J> J build_json(const FrameFile& frame);
template <json::Tree J> J build_json(const StepApp& app);

}  // namespace recorder::records
