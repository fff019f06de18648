#include "recorder/records/manifest/answers.hpp"

#include "json/build.hpp"
#include "json/print.hpp"

namespace recorder::manifest {
namespace {

using json::Ordered;
using records::MarkKind;

constexpr std::string_view kGrantNames[] = {"screenRecording", "accessibility"};
constexpr json::Names kGrants{kGrantNames};

constexpr std::string_view kReadinessNames[] = {"ready", "needsRestart", "needsRegrant", "blocked"};
constexpr std::string_view kPhaseNames[] = {"idle", "recording", "stopped"};
constexpr std::string_view kOutcomeNames[] = {"started", "notReady", "refused", "declined"};

constexpr std::string_view kEditProblemNames[] = {
    "noSuchStep", "frameNotDeleted", "nothingToEdit", "uploaded", "noSuchBox", "tooManyBoxes",
    "frameNotCovered", "noText", "tooMany", "linkNotAllowed", "noTitle"};

template <class T>
Ordered message_of(const T& record) {
  return records::build_json<Ordered>(record);
}

Ordered name(std::string_view text) { return Ordered(std::string(text)); }

template <class T>
Ordered or_null_u64(const std::optional<T>& value) {
  return value ? Ordered(*value) : Ordered(nullptr);
}

// The 16 keys of a captured step, written into `object` in their order,
// and `textUnread` when set.
void put_captured(Ordered& object, const CapturedStep& step) {
  object["index"] = step.index;
  object["seq"] = step.seq;
  object["click"] = message_of(step.click);
  object["element"] = json::or_null<Ordered>(step.element, [](const ElementSummary& e) { return build_message(e); });
  object["frame"] = build_message(step.frame);
  object["clickX"] = step.clickX;
  object["clickY"] = step.clickY;
  object["targetRect"] = json::or_null<Ordered>(step.targetRect, message_of<records::PercentBox>);
  object["zoomRegion"] = json::or_null<Ordered>(step.zoomRegion, message_of<records::PercentBox>);
  object["zoom"] = step.zoom;
  object["capturedAtMs"] = step.capturedAtMs;
  object["accessibilityGranted"] = step.accessibilityGranted;
  object["action"] = name(records::name_of(step.action));
  object["title"] = step.title;
  object["description"] = json::or_null<Ordered>(step.description);
  object["app"] = json::or_null<Ordered>(step.app);
  if (step.textUnread) object["textUnread"] = true;
}

}  // namespace

std::vector<records::PercentBox> frame_boxes(const FrameView& frame) {
  std::vector<records::PercentBox> boxes;
  if (!frame.marks) return boxes;
  const double w = frame.pixelWidth == 0 ? 1.0 : static_cast<double>(frame.pixelWidth);
  const double h = frame.pixelHeight == 0 ? 1.0 : static_cast<double>(frame.pixelHeight);
  for (const records::Mark& mark : *frame.marks) {
    if (mark.kind != MarkKind::byHand) continue;
    boxes.push_back({static_cast<double>(mark.x) * 100 / w, static_cast<double>(mark.y) * 100 / h,
                     static_cast<double>(mark.width) * 100 / w, static_cast<double>(mark.height) * 100 / h});
  }
  return boxes;
}

Ordered build_message(const ElementSummary& element) {
  Ordered object = Ordered::object();
  object["role"] = element.role;
  object["name"] = json::or_null<Ordered>(element.name);
  object["bounds"] = json::or_null<Ordered>(element.bounds, message_of<records::Bounds>);
  return object;
}

Ordered build_message(const FrameView& frame) {
  Ordered object = Ordered::object();
  object["url"] = frame.url;
  object["pixelWidth"] = frame.pixelWidth;
  object["pixelHeight"] = frame.pixelHeight;
  object["scale"] = frame.scale;
  object["boxes"] = json::list_of<Ordered>(frame_boxes(frame), message_of<records::PercentBox>);
  return object;
}

Ordered build_message(const CapturedStep& step) {
  Ordered object = Ordered::object();
  put_captured(object, step);
  return object;
}

Ordered build_message(const DraftStep& step) {
  Ordered object = Ordered::object();
  put_captured(object, step);
  object["nameOverride"] = json::or_null<Ordered>(step.nameOverride);
  object["descriptionOverride"] = json::or_null<Ordered>(step.descriptionOverride);
  object["notes"] = json::list_of<Ordered>(step.notes, message_of<records::Note>);
  object["after"] = json::list_of<Ordered>(step.after, message_of<records::TextStep>);
  object["annotations"] = json::list_of<Ordered>(step.annotations, message_of<records::Annotation>);
  return object;
}

Ordered build_message(const SessionView& view) {
  Ordered state = Ordered::object();
  state["phase"] = name(kPhaseNames[view.state.index()]);
  if (const auto* recording = std::get_if<RecordingPhase>(&view.state)) {
    state["startedAt"] = recording->startedAt;
    state["stepCount"] = recording->stepCount;
    state["paused"] = recording->paused;
  } else if (const auto* stopped = std::get_if<StoppedPhase>(&view.state)) {
    state["stepCount"] = stopped->stepCount;
  }

  Ordered object = Ordered::object();
  object["state"] = std::move(state);
  object["droppedClicks"] = view.droppedClicks;
  object["droppedBy"] = build_json<Ordered>(view.droppedBy);
  object["ignoredClicks"] = view.ignoredClicks;
  object["folder"] = json::or_null<Ordered>(view.folder);
  object["bytes"] = view.bytes;
  object["endedBecause"] = view.endedBecause ? name(name_of(*view.endedBecause)) : Ordered(nullptr);
  object["damaged"] = view.damaged ? name(name_of(*view.damaged)) : Ordered(nullptr);
  object["unsaved"] = view.unsaved;
  object["removedWhileRecording"] = view.removedWhileRecording;
  object["waitingForMacos"] = view.waitingForMacos;
  object["editing"] = view.editing;
  object["recapturing"] = or_null_u64(view.recapturing);
  object["adding"] = view.adding;
  object["armed"] = view.armed;
  object["recaptured"] = or_null_u64(view.recaptured);
  object["place"] = json::or_null<Ordered>(view.place, [](const Place& place) {
    Ordered p = Ordered::object();
    p["number"] = place.number;
    p["total"] = place.total;
    return p;
  });
  object["finishing"] = json::or_null<Ordered>(view.finishing, [](const Finishing& finishing) {
    Ordered f = Ordered::object();
    f["left"] = finishing.left;
    f["total"] = finishing.total;
    return f;
  });
  return object;
}

std::string_view name_of(Grant grant) { return kGrantNames[static_cast<std::size_t>(grant)]; }

json::Result<Grant> read_grant(json::Input& in) { return json::read_enum<Grant, kGrants>(in); }

Ordered build_message(const Readiness& readiness) {
  Ordered object = Ordered::object();
  object["status"] = name(kReadinessNames[static_cast<std::size_t>(readiness.status)]);
  if (readiness.status == ReadinessStatus::blocked) {
    object["missing"] = json::list_of<Ordered>(readiness.missing, [](Grant g) { return name(name_of(g)); });
  }
  return object;
}

Ordered build_message(const StartAnswer& answer) {
  Ordered object = Ordered::object();
  object["outcome"] = name(kOutcomeNames[answer.index()]);
  std::visit(
      [&object](const auto& variant) {
        using V = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<V, Started>) {
          object["session"] = build_message(variant.session);
        } else if constexpr (std::is_same_v<V, NotReady>) {
          object["readiness"] = build_message(variant.readiness);
        } else if constexpr (std::is_same_v<V, Refused>) {
          object["message"] = variant.message;
        } else {
          object["message"] = variant.message;
          object["link"] = json::or_null<Ordered>(variant.link, [](const SettingsLink& link) {
            Ordered l = Ordered::object();
            l["label"] = link.label;
            l["section"] = link.section;
            return l;
          });
        }
      },
      answer);
  return object;
}

Ordered build_message(const SessionAnswer& answer) {
  Ordered object = Ordered::object();
  object["session"] = build_message(answer.session);
  object["problem"] = json::or_null<Ordered>(answer.problem);
  return object;
}

Ordered build_message(const DisplayPreview& preview) {
  Ordered object = Ordered::object();
  object["display"] = preview.display;
  object["url"] = preview.url;
  object["tile"] = json::or_null<Ordered>(preview.tile);
  return object;
}

Ordered build_message(const WindowPreview& preview) {
  Ordered object = Ordered::object();
  object["id"] = preview.id;
  object["url"] = preview.url;
  return object;
}

Ordered build_message(const System& system) {
  Ordered object = Ordered::object();
  object["os"] = system.os;
  object["osVersion"] = json::or_null<Ordered>(system.osVersion);
  object["theme"] = json::or_null<Ordered>(system.theme, [](Theme theme) { return name(name_of(theme)); });
  object["language"] = json::or_null<Ordered>(system.language);
  return object;
}

template <class T>
std::string message_json(const T& record) {
  return json::message_text(build_message(record));
}

template std::string message_json(const ElementSummary&);
template std::string message_json(const FrameView&);
template std::string message_json(const CapturedStep&);
template std::string message_json(const DraftStep&);
template std::string message_json(const SessionView&);
template std::string message_json(const Readiness&);
template std::string message_json(const StartAnswer&);
template std::string message_json(const SessionAnswer&);
template std::string message_json(const DisplayPreview&);
template std::string message_json(const WindowPreview&);
template std::string message_json(const System&);

std::string draft_step_list_json(std::span<const DraftStep> steps) {
  std::string text = "[";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) text += ',';
    text += message_json(steps[i]);
  }
  text += ']';
  return text;
}

std::string_view name_of(EditProblem problem) { return kEditProblemNames[static_cast<std::size_t>(problem)]; }

std::string edit_problem_json(EditProblem problem) { return json::message_text(name(name_of(problem))); }

Ordered build_permission_state() {
  Ordered object = Ordered::object();
  object["screen_recording"] = true;
  object["accessibility"] = true;
  return object;
}

std::string permission_state_json() { return json::message_text(build_permission_state()); }

Ordered build_shortcut_steps(bool on) {
  Ordered object = Ordered::object();
  object["on"] = on;
  object["granted"] = true;
  return object;
}

std::string shortcut_steps_json(bool on) { return json::message_text(build_shortcut_steps(on)); }

}  // namespace recorder::manifest
