#include "recorder/records/step.hpp"

#include <array>
#include <cmath>

#include "json/build.hpp"
#include "recorder/records/manifest/listed.hpp"

namespace recorder::records {
namespace {

using json::Missing;
using json::Tail;

using json::read_optional_text;
constexpr auto read_optional_f64 = json::read_optional<json::read_f64>;
constexpr auto read_optional_box = json::read_optional<read_percent_box>;

// The array form must hold the first 21 elements, but inside them some
// optional fields may still be left off; `detail`, `rename` and `element`
// need their element (null for absent). The readers of the members a
// listing passes over are given, so that the full read and the listing's
// read share one table.
template <auto ReadElement, auto ReadNotes, auto ReadAnnotations>
constexpr std::array<json::Field<Step>, 29> step_fields() {
  return {{
      json::field<&Step::index, json::read_u64>("index"),
      json::field<&Step::seq, json::read_u64>("seq"),
      json::field<&Step::capturedAt, json::read_u64>("capturedAt"),
      json::field<&Step::action, read_verb>("action"),
      json::field<&Step::kind, read_kind>("kind"),
      json::field<&Step::title, json::read_string>("title"),
      json::field<&Step::detail, read_optional_text>("detail", Missing::keeps),
      json::field<&Step::description, read_optional_text>("description", Missing::keeps, Tail::may_end),
      json::field<&Step::rename, read_optional_text>("rename", Missing::keeps),
      json::field<&Step::bubble, read_optional_text>("bubble", Missing::keeps, Tail::may_end),
      json::field<&Step::element, ReadElement>("element", Missing::keeps),
      json::field<&Step::click, read_point>("click"),
      json::field<&Step::marker, read_pixel>("marker"),
      json::field<&Step::clickX, read_optional_f64>("clickX", Missing::keeps, Tail::may_end),
      json::field<&Step::clickY, read_optional_f64>("clickY", Missing::keeps, Tail::may_end),
      json::field<&Step::targetRect, read_optional_box>("targetRect", Missing::keeps, Tail::may_end),
      json::field<&Step::zoomRegion, read_optional_box>("zoomRegion", Missing::keeps, Tail::may_end),
      json::field<&Step::zoom, json::read_optional<json::read_bool>>("zoom", Missing::keeps, Tail::may_end),
      json::field<&Step::frame, read_frame_file>("frame"),
      json::field<&Step::display, json::read_u64>("display"),
      json::field<&Step::accessibilityGranted, json::read_bool>("accessibilityGranted"),
      json::field<&Step::redacted, json::read_bool>("redacted", Missing::keeps, Tail::may_end),
      json::field<&Step::redactions, json::read_list<read_mark>>("redactions", Missing::keeps, Tail::may_end),
      json::field<&Step::app, json::read_optional<read_step_app>>("app", Missing::keeps, Tail::may_end),
      json::field<&Step::outcome, json::read_optional<read_outcome>>("outcome", Missing::keeps, Tail::may_end),
      json::field<&Step::notes, ReadNotes>("notes", Missing::keeps, Tail::may_end),
      json::field<&Step::after, json::read_list<read_text_step>>("after", Missing::keeps, Tail::may_end),
      json::field<&Step::annotations, ReadAnnotations>("annotations", Missing::keeps, Tail::may_end),
      json::field<&Step::textUnread, json::read_bool>("textUnread", Missing::keeps, Tail::may_end),
  }};
}

// A member checked to be JSON and passed over: the record keeps none.
template <class T>
json::Result<T> passed_over(json::Input& in) {
  if (auto s = in.skip(); !s) return std::move(s).failure();
  return T{};
}

constexpr auto kStepFields =
    step_fields<json::read_optional<read_element>, json::read_list<read_note>, json::read_list<read_annotation>>();
constexpr auto kListedStepFields =
    step_fields<passed_over<std::optional<Element>>, passed_over<std::vector<Note>>, passed_over<std::vector<Annotation>>>();

static_assert(std::size(kStepFields) == 29);

template <class T>
json::Value stored(const T& record) {
  return build_json<json::Value>(record);
}

void finite(double& value) {
  if (!std::isfinite(value)) value = 0;
}

template <class B>
void finite_box(B& box) {
  finite(box.x);
  finite(box.y);
  finite(box.width);
  finite(box.height);
}

}  // namespace

json::Value write_step_json(const Step& step) {
  json::Value object = json::Value::object();
  object["index"] = step.index;
  object["seq"] = step.seq;
  object["capturedAt"] = step.capturedAt;
  object["action"] = std::string(name_of(step.action));
  object["kind"] = stored(step.kind);
  object["title"] = step.title;
  object["detail"] = json::or_null<json::Value>(step.detail);
  object["description"] = json::or_null<json::Value>(step.description);
  object["rename"] = json::or_null<json::Value>(step.rename);
  object["bubble"] = json::or_null<json::Value>(step.bubble);
  object["element"] = json::or_null<json::Value>(step.element, stored<Element>);
  object["click"] = stored(step.click);
  object["marker"] = stored(step.marker);
  object["clickX"] = json::or_null<json::Value>(step.clickX);
  object["clickY"] = json::or_null<json::Value>(step.clickY);
  object["targetRect"] = json::or_null<json::Value>(step.targetRect, stored<PercentBox>);
  object["zoomRegion"] = json::or_null<json::Value>(step.zoomRegion, stored<PercentBox>);
  object["zoom"] = json::or_null<json::Value>(step.zoom);
  object["frame"] = stored(step.frame);
  object["display"] = step.display;
  object["accessibilityGranted"] = step.accessibilityGranted;
  object["redacted"] = step.redacted;
  object["redactions"] = json::list_of<json::Value>(step.redactions, stored<Mark>);
  object["app"] = json::or_null<json::Value>(step.app, stored<StepApp>);
  object["outcome"] = step.outcome ? json::Value(std::string(name_of(*step.outcome))) : json::Value(nullptr);
  if (!step.notes.empty()) object["notes"] = json::list_of<json::Value>(step.notes, stored<Note>);
  if (!step.after.empty()) object["after"] = json::list_of<json::Value>(step.after, stored<TextStep>);
  if (!step.annotations.empty()) {
    object["annotations"] = json::list_of<json::Value>(step.annotations, stored<Annotation>);
  }
  if (step.textUnread) object["textUnread"] = true;
  return object;
}

json::Result<Step> read_step(json::Input& in) {
  return json::read_struct(in, json::Record<Step>{"Step", kStepFields});
}

json::Result<Step> read_listed_step(json::Input& in) {
  return json::read_struct(in, json::Record<Step>{"Step", kListedStepFields});
}

json::Result<Step> read_step_json(const json::Value& value) { return json::read_tree(value, read_step); }

void make_step_finite(Step& step) {
  finite(step.click.x);
  finite(step.click.y);
  finite(step.marker.pixelX);
  finite(step.marker.pixelY);
  if (step.clickX) finite(*step.clickX);
  if (step.clickY) finite(*step.clickY);
  if (step.targetRect) finite_box(*step.targetRect);
  if (step.zoomRegion) finite_box(*step.zoomRegion);
  finite(step.frame.scale);
  if (step.element && step.element->bounds) finite_box(*step.element->bounds);
}

}  // namespace recorder::records
