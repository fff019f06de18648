#pragma once

// What the recorder sends its pages: steps as the pages show them, the
// session's state and the answers of the session, editing, readiness and
// preview commands. All are written in the message form (compact, keys in
// declared order, a variant's tag first) and never read back, except the
// Grant names that pages pass as arguments. No key is ever left out: an
// absent value is null and an empty list [].
//
// The writers take plain values, the copy a command made under the session
// lock, and take no lock themselves.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/read.hpp"
#include "json/value.hpp"
#include "recorder/records/element.hpp"
#include "recorder/records/manifest/end.hpp"
#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/marks.hpp"
#include "recorder/records/notes.hpp"
#include "recorder/records/step_values.hpp"

namespace recorder::manifest {

struct ElementSummary {
  std::string role;
  std::optional<std::string> name;
  std::optional<records::Bounds> bounds;
  bool operator==(const ElementSummary&) const = default;
};

// A step's picture as the pages load it. `boxes` is not held but computed
// from `marks` when written: the hand-drawn covers, in percent.
struct FrameView {
  std::string url;
  std::uint32_t pixelWidth = 0;
  std::uint32_t pixelHeight = 0;
  double scale = 1;
  // None when the picture has no list of masked areas.
  std::optional<std::vector<records::Mark>> marks;
  bool operator==(const FrameView&) const = default;
};

// The "byHand" marks in order, each as x × 100 / W and so on (product
// first, neither rounded nor clamped), W and H taken as 1 when 0.
std::vector<records::PercentBox> frame_boxes(const FrameView& frame);

struct CapturedStep {
  std::uint64_t index = 0;
  std::uint64_t seq = 0;
  records::Point click;
  std::optional<ElementSummary> element;
  FrameView frame;
  double clickX = 0;
  double clickY = 0;
  std::optional<records::PercentBox> targetRect;
  std::optional<records::PercentBox> zoomRegion;
  bool zoom = false;
  std::uint64_t capturedAtMs = 0;
  bool accessibilityGranted = false;
  records::Verb action = records::Verb::click;
  std::string title;
  std::optional<std::string> description;
  std::optional<std::string> app;
  // Its text could not be read, so its picture was blurred whole.
  bool textUnread = false;
  bool operator==(const CapturedStep&) const = default;
};

// A captured step with what review adds to it.
struct DraftStep : CapturedStep {
  std::optional<std::string> nameOverride;
  std::optional<std::string> descriptionOverride;
  std::vector<records::Note> notes;
  std::vector<records::TextStep> after;
  std::vector<records::Annotation> annotations;
  bool operator==(const DraftStep&) const = default;
};

// ------------------------------------------------------------ session

struct IdlePhase {
  bool operator==(const IdlePhase&) const = default;
};
struct RecordingPhase {
  std::uint64_t startedAt = 0;
  std::uint64_t stepCount = 0;
  bool paused = false;
  bool operator==(const RecordingPhase&) const = default;
};
struct StoppedPhase {
  std::uint64_t stepCount = 0;
  bool operator==(const StoppedPhase&) const = default;
};
// Tagged by `phase`: "idle", "recording", "stopped".
using SessionPhase = std::variant<IdlePhase, RecordingPhase, StoppedPhase>;

// Where an armed capture will put its step: step `number` of `total`.
struct Place {
  std::uint64_t number = 0;
  std::uint64_t total = 0;
  bool operator==(const Place&) const = default;
};

// How far a finish has come with the steps of the clicks made before it:
// `left` of `total` are still being finished.
struct Finishing {
  std::uint64_t left = 0;
  std::uint64_t total = 0;
  bool operator==(const Finishing&) const = default;
};

struct SessionView {
  SessionPhase state;
  std::uint64_t droppedClicks = 0;
  DropCounts droppedBy;
  std::uint64_t ignoredClicks = 0;
  std::optional<std::string> folder;
  std::uint64_t bytes = 0;
  std::optional<EndReason> endedBecause;
  // The fault of a reopened recording whose manifest cannot be read.
  std::optional<ManifestFault> damaged;
  bool unsaved = false;
  std::uint64_t removedWhileRecording = 0;
  bool waitingForMacos = false;
  bool editing = false;
  std::optional<std::uint64_t> recapturing;
  bool adding = false;
  bool armed = false;
  std::optional<std::uint64_t> recaptured;
  std::optional<Place> place;
  std::optional<Finishing> finishing;
  bool operator==(const SessionView&) const = default;
};

// --------------------------------------------------------- readiness

enum class Grant { screenRecording, accessibility };

std::string_view name_of(Grant grant);
// By the enumeration rules, without fallback (the `grant` arguments).
json::Result<Grant> read_grant(json::Input& in);

enum class ReadinessStatus { ready, needsRestart, needsRegrant, blocked };

struct Readiness {
  ReadinessStatus status = ReadinessStatus::ready;
  // Written only, and always, for "blocked".
  std::vector<Grant> missing;
  bool operator==(const Readiness&) const = default;
};

// ------------------------------------------------------------ answers

// A section of Settings that a declined start offers to open.
struct SettingsLink {
  std::string label;
  std::string section;
  bool operator==(const SettingsLink&) const = default;
};

struct Started {
  SessionView session;
  bool operator==(const Started&) const = default;
};
struct NotReady {
  Readiness readiness;
  bool operator==(const NotReady&) const = default;
};
struct Refused {
  std::string message;
  bool operator==(const Refused&) const = default;
};
struct Declined {
  std::string message;
  std::optional<SettingsLink> link;
  bool operator==(const Declined&) const = default;
};
// Tagged by `outcome`: "started", "notReady", "refused", "declined".
using StartAnswer = std::variant<Started, NotReady, Refused, Declined>;

struct SessionAnswer {
  SessionView session;
  // The storage failure's sentence when deleting the recording's files failed.
  std::optional<std::string> problem;
  bool operator==(const SessionAnswer&) const = default;
};

// Why an editing command refused; sent as its name.
enum class EditProblem {
  noSuchStep,
  frameNotDeleted,
  nothingToEdit,
  uploaded,
  noSuchBox,
  tooManyBoxes,
  frameNotCovered,
  noText,
  tooMany,
  linkNotAllowed,
  noTitle,
};

std::string_view name_of(EditProblem problem);

// One message of the display_previews channel; `tile` is the picture's
// second address, given only when the computer has more than one display.
struct DisplayPreview {
  std::uint32_t display = 0;
  std::string url;
  std::optional<std::string> tile;
};

// One message of the window_previews channel.
struct WindowPreview {
  std::uint32_t id = 0;
  std::string url;
};

// ------------------------------------------------------------ writers

json::Ordered build_message(const ElementSummary& element);
json::Ordered build_message(const FrameView& frame);
json::Ordered build_message(const CapturedStep& step);
json::Ordered build_message(const DraftStep& step);
json::Ordered build_message(const SessionView& view);
json::Ordered build_message(const Readiness& readiness);
json::Ordered build_message(const StartAnswer& answer);
json::Ordered build_message(const SessionAnswer& answer);
json::Ordered build_message(const DisplayPreview& preview);
json::Ordered build_message(const WindowPreview& preview);
// The system a recording was made on, in its declared order (os,
// osVersion, theme, language), null for what is unknown.
json::Ordered build_message(const System& system);

// The compact text of any record above.
template <class T>
std::string message_json(const T& record);

// "[", the steps separated by ",", "]".
std::string draft_step_list_json(std::span<const DraftStep> steps);

// The name in double quotes: "uploaded" gives "\"uploaded\"".
std::string edit_problem_json(EditProblem problem);

// {"screen_recording":true,"accessibility":true}: on this system neither
// permission needs a grant.
json::Ordered build_permission_state();
std::string permission_state_json();

// {"on":…,"granted":true}, `on` being the shortcutSteps preference as read.
json::Ordered build_shortcut_steps(bool on);
std::string shortcut_steps_json(bool on);

}  // namespace recorder::manifest
