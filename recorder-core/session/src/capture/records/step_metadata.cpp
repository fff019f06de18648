#include "recorder/session/capture/records/step_metadata.hpp"

#include <algorithm>

#include "contracts/capture_api.hpp"
#include "contracts/measures.hpp"
#include "contracts/step_metadata.hpp"
#include "platform/desktop/desktop.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/system/facts.hpp"
#include "recorder/system/system_record.hpp"

namespace recorder::capture::step_records {
namespace {

namespace rec = ::recorder::records;
using rec::Verb;

constexpr std::size_t kSiblingsSent = 8;

std::uint64_t cap(std::string_view name) {
  return contracts::upload_endpoint_number(std::string("createStep/request/fields/metadata/caps/") + std::string(name));
}

std::string cut(std::string_view text, std::uint64_t limit) { return std::string(contracts::cut_to_utf16(text, limit)); }

// Trimmed, cut, and none when nothing is left.
std::optional<std::string> trimmed_cut(std::string_view text, std::uint64_t limit) {
  std::string kept = cut(contracts::trim_white_space(text), limit);
  if (kept.empty()) return std::nullopt;
  return kept;
}

bool listed(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

json::Value box_json(const rec::PercentBox& box) {
  json::Value out = json::Value::object();
  out["x"] = box.x;
  out["y"] = box.y;
  out["width"] = box.width;
  out["height"] = box.height;
  return out;
}

}  // namespace

std::string capture_agent_text(std::string_view version, std::string_view system) {
  const std::string agent = "quellmark-desktop/" + std::string(version) + " " + std::string(system);
  return cut(agent, contracts::upload_endpoint_number("writeGuideMetadata/request/fields/metadata/caps/captureAgent"));
}

std::string program_capture_agent() {
  // The system the program runs on, as the desktop names it; the program
  // is made for Windows, so that is the word without a desktop.
  const std::string system = platform::desktop::installed() ? platform::desktop::get().system().os : "windows";
  return capture_agent_text(words::product_name().version, system);
}

std::optional<rec::CaptureApp> step_app_metadata(const storage::DraftStep& step) {
  const auto& wording = step.wording;
  if (!wording.appName) return std::nullopt;
  const auto& contract = contracts::app_contract();
  auto name = trimmed_cut(*wording.appName, contract.nameMax);
  if (!name) return std::nullopt;
  rec::CaptureApp app;
  app.key = cut(wording.appKey ? std::string_view(*wording.appKey) : std::string_view(*name), contract.keyMax);
  app.name = std::move(*name);
  if (wording.appVersion) app.version = trimmed_cut(*wording.appVersion, contract.versionMax);
  return app;
}

json::Value write_step_metadata(const storage::DraftStep& step, const std::optional<manifest::System>& system,
                                std::string_view capture_agent) {
  const Verb action = step.wording.verb;
  const auto& element = step.element;
  const bool secure = element && element->secure;
  const bool typing = action == Verb::type;
  const bool described = element && action != Verb::key && !(typing && secure);

  json::Value out = json::Value::object();
  out["action"] = std::string(rec::name_of(action));
  out["captureAgent"] = std::string(capture_agent);
  out["kind"] = "slideshow";

  if (element && element->name) {
    out["targetLabel"] = cut(*element->name, cap("targetLabel"));
    if (typing && !secure) out["typedText"] = cut("typed into " + *element->name, cap("typedText"));
  } else if (typing) {
    if (secure) out["targetLabel"] = "password field";
    else out["typedText"] = "typed text";
  }
  if (typing && secure) out["fieldKind"] = "password";

  rec::StepContext context;
  if (described) {
    if (auto role = trimmed_cut(element->role, cap("targetRole"))) out["targetRole"] = std::move(*role);
    if (element->identifier)
      if (auto identifier = trimmed_cut(*element->identifier, cap("targetIdentifier")))
        out["targetIdentifier"] = std::move(*identifier);
    context.section = element->section;
    context.near = element->near;
    const std::size_t siblings = std::min(element->siblings.size(), kSiblingsSent);
    context.siblings.assign(element->siblings.begin(), element->siblings.begin() + siblings);
  }
  if (element && action != Verb::key && element->surface)
    context.surface = rec::StepSurface{*element->surface == storage::SurfaceKind::dialog ? "dialog" : "menu"};
  if (described && action == Verb::click && element->switched) {
    const std::string state = *element->switched ? "on" : "off";
    if (listed(contracts::place_contract().targetStates, state)) out["targetState"] = state;
  }
  if (context.surface || context.section || context.near || !context.siblings.empty())
    out["context"] = rec::build_json(context);

  if (auto app = step_app_metadata(step)) out["app"] = rec::build_json(*app);

  if (action != Verb::key) {
    out["clickX"] = step.zoom.clickX;
    out["clickY"] = step.zoom.clickY;
    if (step.zoom.targetRect) out["targetRect"] = box_json(*step.zoom.targetRect);
  }
  if (step.zoom.zoomRegion) out["zoomRegion"] = box_json(*step.zoom.zoomRegion);
  if (step.zoom.zoom) out["zoom"] = true;

  if (auto environment = system::step_environment(system, step.displayRect.width, step.displayRect.height))
    out["environment"] = system::build_step_environment<json::Value>(*environment);
  if (step.wording.outcome) {
    const std::string name(rec::name_of(*step.wording.outcome));
    if (listed(contracts::place_contract().outcomeKinds, name)) out["outcome"] = json::Value{{"kind", name}};
  }
  return out;
}

json::Value write_step_metadata(const storage::DraftStep& step, const std::optional<manifest::System>& system) {
  return write_step_metadata(step, system, program_capture_agent());
}

json::Value write_guide_metadata(std::string_view capture_agent, bool light, bool zoom_enabled) {
  const std::string theme = light ? "light" : "dark";
  json::Value out = json::Value::object();
  out["bubbleTheme"] = theme;
  out["captureAgent"] = std::string(capture_agent);
  out["pointerContrast"] = theme;
  out["pointerSize"] = "md";
  out["pointerStyle"] = "dot";
  if (!zoom_enabled) out["zoomEnabled"] = false;
  return out;
}

}  // namespace recorder::capture::step_records
