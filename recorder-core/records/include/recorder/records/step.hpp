#pragma once

// One recorded step as a recording's manifest stores it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/read.hpp"
#include "json/value.hpp"
#include "recorder/records/element.hpp"
#include "recorder/records/marks.hpp"
#include "recorder/records/notes.hpp"
#include "recorder/records/step_values.hpp"

namespace recorder::records {

struct Step {
  std::uint64_t index = 0;
  std::uint64_t seq = 0;
  std::uint64_t capturedAt = 0;
  Verb action = Verb::click;
  Kind kind;
  std::string title;
  std::optional<std::string> detail;
  std::optional<std::string> description;
  std::optional<std::string> rename;
  std::optional<std::string> bubble;
  std::optional<Element> element;
  Point click;
  Pixel marker;
  std::optional<double> clickX;
  std::optional<double> clickY;
  std::optional<PercentBox> targetRect;
  std::optional<PercentBox> zoomRegion;
  std::optional<bool> zoom;
  FrameFile frame;
  // Index into the manifest header's displays; set when the manifest is built.
  std::uint64_t display = 0;
  bool accessibilityGranted = false;
  bool redacted = false;
  std::vector<Mark> redactions;
  std::optional<StepApp> app;
  std::optional<Outcome> outcome;
  std::vector<Note> notes;
  std::vector<TextStep> after;
  std::vector<Annotation> annotations;
  // The text on the picture could not be read, so it was blurred whole.
  bool textUnread = false;
  bool operator==(const Step&) const = default;
};

// The stored form: the 25 keys that are always written (absent values as
// null), `notes`, `after`, `annotations` when not empty and `textUnread`
// when set. Keys that other
// parts of the program keep beside a step (`uid`, `repair`) are the manifest
// merge's to carry over, not this writer's.
json::Value write_step_json(const Step& step);

// A step in object or array form; the first field that fails fails the step.
json::Result<Step> read_step(json::Input& in);
json::Result<Step> read_step_json(const json::Value& value);

// Replaces every number of the step that is not finite by 0, so that the
// stored form never holds null where a number belongs: the click, the
// marker, clickX, clickY, targetRect, zoomRegion, frame.scale and the
// element's bounds.
void make_step_finite(Step& step);

}  // namespace recorder::records
