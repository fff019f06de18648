// A guide of a guide file as a library guide. Every metadata key is tested
// for its JSON type before use and takes its default otherwise; nothing is
// clipped or checked here beyond that, since the store applies its own
// limits and the file's caps held when it was read.

#include <algorithm>

#include "platform/desktop/desktop.hpp"
#include "recorder/records/guides/annotations.hpp"
#include "recorder/records/guides/rich_text.hpp"
#include "recorder/records/text/clip.hpp"
#include "vorsel/files/import.hpp"

namespace vorsel::files {

namespace storage = recorder::storage;
namespace records = recorder::records;

namespace {

constexpr std::size_t kCollectionLimit = 64;
constexpr std::size_t kUidLimit = 64;

const json::Value* member(const std::optional<json::Value>& object, std::string_view key) {
  if (!object || !object->is_object()) return nullptr;
  auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}
const json::Value* member(const json::Value* object, std::string_view key) {
  if (!object || !object->is_object()) return nullptr;
  auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}

std::optional<std::string> string_of(const json::Value* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}
std::optional<double> number_of(const json::Value* value) {
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<records::PercentBox> percent_box(const std::optional<json::Value>& metadata, std::string_view key) {
  const json::Value* box = member(metadata, key);
  auto x = number_of(member(box, "x"));
  auto y = number_of(member(box, "y"));
  auto width = number_of(member(box, "width"));
  auto height = number_of(member(box, "height"));
  if (!x || !y || !width || !height) return std::nullopt;
  return records::PercentBox{*x, *y, *width, *height};
}

std::optional<std::string> step_uid(const std::optional<json::Value>& metadata) {
  auto uid = string_of(member(metadata, "stepUid"));
  if (!uid || uid->empty() || uid->size() > kUidLimit) return std::nullopt;
  return uid;
}

// A step's outcome is written as {"kind": name}; a bare name reads as well.
std::optional<records::Outcome> outcome_of(const json::Value* value) {
  auto name = value && value->is_object() ? string_of(member(value, "kind")) : string_of(value);
  if (!name) return std::nullopt;
  for (auto outcome : {records::Outcome::dialog, records::Outcome::window, records::Outcome::menu})
    if (records::name_of(outcome) == *name) return outcome;
  return std::nullopt;
}

std::optional<storage::IncomingElement> element_of(const std::optional<json::Value>& metadata) {
  auto role = string_of(member(metadata, "targetRole"));
  if (!role) return std::nullopt;
  storage::IncomingElement element;
  element.role = std::move(*role);
  element.name = string_of(member(metadata, "targetLabel"));
  element.identifier = string_of(member(metadata, "targetIdentifier"));
  if (auto state = string_of(member(metadata, "targetState"))) {
    if (*state == "on") element.switched = true;
    else if (*state == "off") element.switched = false;
  }
  const json::Value* context = member(metadata, "context");
  if (context && context->is_object()) {
    element.surface = string_of(member(member(context, "surface"), "kind"));
    element.section = string_of(member(context, "section"));
    element.near = string_of(member(context, "near"));
    if (const json::Value* siblings = member(context, "siblings"); siblings && siblings->is_array())
      for (const auto& item : *siblings)
        if (item.is_string()) element.siblings.push_back(item.get<std::string>());
  }
  return element;
}

records::Verb action_of(const std::optional<json::Value>& metadata) {
  auto action = string_of(member(metadata, "action"));
  if (action == "type") return records::Verb::type;
  if (action == "key") return records::Verb::key;
  return records::Verb::click;
}

struct BodyTexts {
  std::optional<std::string> description;
  std::vector<records::Note> notes;
};
BodyTexts body_texts(const std::optional<json::Value>& body) {
  if (!body) return {};
  BodyTexts texts;
  std::string description = recorder::guides::description_from_body(*body);
  if (!description.empty()) texts.description = std::move(description);
  texts.notes = recorder::guides::notes_from_body(*body);
  return texts;
}

storage::IncomingStep recorded_step(const qmf::Step& step, const qmf::Media& media, const std::string& frame) {
  storage::IncomingStep made;
  made.title = step.title;
  made.frame = frame;
  made.width = media.width;
  made.height = media.height;
  auto texts = body_texts(step.bodyRichtext);
  made.description = std::move(texts.description);
  made.notes = std::move(texts.notes);
  made.annotations = recorder::guides::file_annotations_to_recording(media.annotations);

  const auto& metadata = step.metadata;
  made.action = action_of(metadata);
  if (auto x = number_of(member(metadata, "clickX"))) made.clickX = *x;
  if (auto y = number_of(member(metadata, "clickY"))) made.clickY = *y;
  made.targetRect = percent_box(metadata, "targetRect");
  made.zoomRegion = percent_box(metadata, "zoomRegion");
  if (const json::Value* zoom = member(metadata, "zoom"); zoom && zoom->is_boolean()) made.zoom = zoom->get<bool>();
  const json::Value* app = member(metadata, "app");
  made.appName = string_of(member(app, "name"));
  made.appKey = string_of(member(app, "key"));
  made.element = element_of(metadata);
  made.outcome = outcome_of(member(metadata, "outcome"));
  made.uid = step_uid(metadata);
  if (const json::Value* repair = member(metadata, "repair"); repair && repair->is_object()) made.repair = *repair;
  return made;
}

storage::IncomingTextStep text_step(const qmf::Step& step) {
  storage::IncomingTextStep made;
  made.title = step.title;
  auto texts = body_texts(step.bodyRichtext);
  made.description = std::move(texts.description);
  made.notes = std::move(texts.notes);
  if (!step.links.empty()) made.link = records::Link{step.links.front().label, step.links.front().url};
  made.uid = step_uid(step.metadata);
  return made;
}

// The first step that names an environment decides alone.
void read_environment(const qmf::Guide& guide, std::string_view running_system, storage::IncomingGuide& out) {
  auto first = std::find_if(guide.steps.begin(), guide.steps.end(),
                            [](const qmf::Step& step) { return member(step.metadata, "environment") != nullptr; });
  if (first == guide.steps.end()) return;
  const json::Value* environment = member(first->metadata, "environment");
  if (!environment->is_object()) return;
  const json::Value* os = member(environment, "os");
  auto name = string_of(member(os, "name"));
  if (!name) return;
  const bool known = *name == "windows" || *name == "macos" || (!running_system.empty() && *name == running_system);
  if (!known) return;
  out.os = std::move(*name);
  out.osVersion = string_of(member(os, "version"));
  if (auto theme = string_of(member(environment, "theme"))) {
    if (*theme == "light") out.theme = recorder::manifest::Theme::light;
    else if (*theme == "dark") out.theme = recorder::manifest::Theme::dark;
  }
  out.language = string_of(member(environment, "language"));
}

std::string running_system_name() {
  return platform::desktop::installed() ? platform::desktop::get().system().os : std::string();
}

}  // namespace

std::optional<storage::IncomingGuide> guide_from_file(const qmf::MediaEntries& media, const qmf::Guide& guide,
                                                      std::string_view running_system) {
  std::vector<storage::IncomingStep> steps;
  for (const auto& step : guide.steps) {
    if (step.media) {
      auto frame = media.find(step.media->file);
      if (frame == media.end()) continue;
      steps.push_back(recorded_step(step, *step.media, frame->second));
    } else if (!steps.empty()) {
      steps.back().after.push_back(text_step(step));
    }
  }
  if (steps.empty()) return std::nullopt;

  storage::IncomingGuide out;
  out.title = guide.title;
  out.id = guide.id;
  out.steps = std::move(steps);
  if (auto collection = string_of(member(guide.metadata, "collection")))
    out.collection = recorder::text::clip_text(*collection, kCollectionLimit);
  if (const json::Value* zoom = member(guide.metadata, "zoomEnabled"); zoom && zoom->is_boolean())
    out.zoomEnabled = zoom->get<bool>();
  read_environment(guide, running_system, out);
  return out;
}

std::optional<storage::IncomingGuide> guide_from_file(const qmf::MediaEntries& media, const qmf::Guide& guide) {
  return guide_from_file(media, guide, running_system_name());
}

}  // namespace vorsel::files
