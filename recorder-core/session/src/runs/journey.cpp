#include "recorder/session/runs/journey.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <variant>

#include "contracts/app_icon.hpp"
#include "contracts/measures.hpp"
#include "contracts/step_metadata.hpp"
#include "json/parse.hpp"
#include "platform/desktop/desktop.hpp"
#include "recorder/capture/targets/icons.hpp"
#include "recorder/capture/windows/identity.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/session/runs/fixes.hpp"
#include "recorder/steps/capture/hooks/click_hook.hpp"
#include "recorder/storage/guide_steps.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/probe.hpp"
#include "recorder/storage/run_steps.hpp"
#include "recorder/storage/titles.hpp"
#include "recorder/wording/capture/naming/key_chords.hpp"
#include "recorder/wording/capture/naming/wording.hpp"

namespace recorder::runs {

namespace {

const json::Value* journey_member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A string trimmed of white space, none when it is not a string or nothing
// is left.
std::optional<std::string> trimmed_text(const json::Value* value) {
  if (!value || !value->is_string()) return std::nullopt;
  auto text = contracts::trim_white_space(value->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<std::string_view> string_of(const json::Value* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return std::string_view(value->get_ref<const std::string&>());
}

std::optional<double> number_of(const json::Value* value) {
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<JourneySize> positive_size(const json::Value* value) {
  if (!value) return std::nullopt;
  auto w = number_of(journey_member(*value, "width"));
  auto h = number_of(journey_member(*value, "height"));
  if (!w || !h || !(*w > 0) || !(*h > 0)) return std::nullopt;
  return JourneySize{*w, *h};
}

bool starts_with_bytes(std::string_view bytes, std::string_view head) { return bytes.substr(0, head.size()) == head; }

// The picture's type by its first bytes; each test needs its whole
// signature.
std::optional<std::string> icon_content_type(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (bytes.size() >= 8 && starts_with_bytes(bytes, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (bytes.size() >= 3 && starts_with_bytes(bytes, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (bytes.size() >= 13 && starts_with_bytes(bytes, "RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) return "image/webp";
  if (bytes.size() >= 4 && starts_with_bytes(bytes, "GIF8"sv)) return "image/gif";
  return std::nullopt;
}

std::shared_ptr<const AppIcon> read_icon(const json::Value* value) {
  auto text = string_of(value);
  if (!text) return nullptr;
  const auto& contract = contracts::app_contract();
  if (text->size() > contract.iconMaxChars) return nullptr;
  for (const auto& prefix : contract.iconPrefixes) {
    if (!text->starts_with(prefix)) continue;
    auto bytes = contracts::base64_decode(text->substr(prefix.size()));
    if (!bytes) return nullptr;
    auto type = icon_content_type(*bytes);
    if (!type) return nullptr;
    return std::make_shared<const AppIcon>(AppIcon{std::move(*bytes), std::move(*type)});
  }
  return nullptr;
}

struct ReadTarget {
  std::optional<TargetMatcher> target;
  std::optional<TargetMatcher> fallback;
};

ReadTarget target_of(std::optional<std::string_view> role, std::optional<std::string_view> identifier,
                     std::optional<std::string_view> label) {
  ReadTarget out;
  out.target = capture::element::target_matcher_from_step(role, identifier, label);
  if (out.target && std::holds_alternative<capture::element::ById>(*out.target))
    out.fallback = capture::element::target_matcher_from_step(role, std::nullopt, label);
  return out;
}

std::optional<StepTarget> read_fix_target(const json::Value& value) {
  auto read = target_of(string_of(journey_member(value, "role")), string_of(journey_member(value, "identifier")),
                        string_of(journey_member(value, "name")));
  if (!read.target) return std::nullopt;
  return StepTarget{std::move(*read.target), std::move(read.fallback)};
}

std::optional<RevealTarget> read_reveal_target(const json::Value& value) {
  auto target = read_fix_target(value);
  if (!target) return std::nullopt;
  RevealTarget out{std::move(*target), read_step_context(journey_member(value, "context")), std::nullopt};
  out.name = trimmed_text(journey_member(value, "name"));
  return out;
}

std::optional<StepRepair> read_repair(const json::Value& value) {
  auto target = read_fix_target(value);
  if (!target) return std::nullopt;
  StepRepair out;
  out.target = std::move(*target);
  out.context = read_step_context(journey_member(value, "context"));
  out.size = positive_size(journey_member(value, "size"));
  const auto keep = read_reveal_clicks_contract().maxSteps;
  if (const auto* reveal = journey_member(value, "reveal"); reveal && reveal->is_array()) {
    for (const auto& entry : *reveal) {
      if (out.reveal.size() >= keep) break;
      if (auto read = read_reveal_target(entry)) out.reveal.push_back(std::move(*read));
    }
  }
  return out;
}

// What the step's picture shows in desktop points: the picture's corner
// lies where the click was, less the click's place in the picture.
std::optional<json::Value> shot_area_of(const storage::DraftStep& step) {
  const double scale = std::isfinite(step.scale) && step.scale > 0 ? step.scale : 1;
  const double x = step.click.x - step.marker.pixelX / scale;
  const double y = step.click.y - step.marker.pixelY / scale;
  const double width = step.pixelWidth / scale;
  const double height = step.pixelHeight / scale;
  if (!std::isfinite(x) || !std::isfinite(y) || !(width > 0) || !(height > 0)) return std::nullopt;
  json::Value area = json::Value::object();
  area["x"] = x;
  area["y"] = y;
  area["width"] = width;
  area["height"] = height;
  return area;
}

std::optional<capture::naming::KeyChord> chord_of(std::string_view text) {
  static const capture::naming::KeyNameOf names = [](std::uint16_t code) {
    return capture::hooks::key_name_of_virtual_key(code);
  };
  return capture::naming::key_chord_of_title(text, names);
}

}  // namespace

std::string write_run_problem(RunProblem problem) { return json::Value(std::string(name_of(problem))).dump(); }

StepContext read_step_context(const json::Value* value) {
  StepContext out;
  if (!value) return out;
  out.section = trimmed_text(journey_member(*value, "section"));
  if (const auto* siblings = journey_member(*value, "siblings"); siblings && siblings->is_array()) {
    for (const auto& s : *siblings) {
      if (out.siblings.size() >= kContextSiblings) break;
      if (s.is_string() && !s.get_ref<const std::string&>().empty()) out.siblings.push_back(s.get<std::string>());
    }
  }
  out.near = trimmed_text(journey_member(*value, "near"));
  return out;
}

std::optional<JourneyPayload> build_journey_payload(const json::Value& step) {
  JourneyPayload out;
  const auto* told_value = journey_member(step, "told");
  const bool told = told_value && told_value->is_boolean() && told_value->get<bool>();

  auto action = string_of(journey_member(step, "action"));
  if (!action) return std::nullopt;
  bool app_required = false;
  if (told) {
    out.kind = JourneyStepKind::told;
  } else if (*action == "click") {
    out.kind = JourneyStepKind::click;
    app_required = true;
  } else if (*action == "type") {
    out.kind = JourneyStepKind::typing;
    app_required = true;
  } else if (*action == "key") {
    out.kind = JourneyStepKind::told;
  } else {
    return std::nullopt;
  }

  const auto* app = journey_member(step, "app");
  const bool app_present = app && !app->is_null();
  if (!app_present) {
    if (app_required) return std::nullopt;
  } else {
    auto key = trimmed_text(journey_member(*app, "key"));
    auto name = trimmed_text(journey_member(*app, "name"));
    if (key && name) {
      out.app_key = std::move(*key);
      out.app_name = std::move(*name);
    } else if (app_required) {
      return std::nullopt;
    }
  }

  auto title = trimmed_text(journey_member(step, "title"));
  if (!title) return std::nullopt;
  out.title = std::move(*title);

  if (auto shortcut = string_of(journey_member(step, "shortcutTitle")))
    out.key_chord = chord_of(contracts::trim_white_space(*shortcut));
  if (!out.key_chord) out.key_chord = chord_of(out.title);

  auto id = trimmed_text(journey_member(step, "id"));
  if (!id) return std::nullopt;
  out.id = std::move(*id);

  if (auto description = string_of(journey_member(step, "description")))
    out.description = std::string(contracts::trim_white_space(*description));

  if (app_present) out.icon = read_icon(journey_member(*app, "icon"));

  const auto* role_value = journey_member(step, "targetRole");
  auto read = target_of(string_of(role_value), string_of(journey_member(step, "targetIdentifier")),
                        string_of(journey_member(step, "targetLabel")));
  out.target = std::move(read.target);
  out.fallback_target = std::move(read.fallback);
  if (!out.target) {
    if (auto role = string_of(role_value); role && (*role == "AXTextField" || *role == "AXTextArea" || *role == "AXComboBox"))
      out.field_role = std::string(*role);
  }
  // A click recorded without its control, or with a control that gave no
  // name, is looked for by the name its title quotes (in the recorded role
  // when there is one) and at the place its picture shows.
  out.unrecorded = out.kind == JourneyStepKind::click && !out.target && !out.field_role;
  if (out.unrecorded) {
    const auto role = string_of(role_value);
    auto names = capture::naming::names_in_click_title(out.title);
    if (names.name) out.target = capture::element::target_matcher_from_step(role, std::nullopt, *names.name);
    if (out.target && names.shorter)
      out.fallback_target = capture::element::target_matcher_from_step(role, std::nullopt, *names.shorter);
  }

  if (auto surface = string_of(journey_member(step, "surface"))) {
    if (*surface == "dialog") out.surface = StepSurface::dialog;
    else if (*surface == "menu") out.surface = StepSurface::menu;
  }
  if (auto outcome = string_of(journey_member(step, "outcome"))) out.outcome = records::outcome_kind_of_name(*outcome);
  if (auto state = string_of(journey_member(step, "targetState"))) {
    if (*state == "on") out.target_state = TargetState::on;
    else if (*state == "off") out.target_state = TargetState::off;
  }

  out.screenshot = trimmed_text(journey_member(step, "screenshotUrl"));
  out.context = read_step_context(journey_member(step, "context"));
  out.target_size = positive_size(journey_member(step, "targetSize"));
  if (const auto* rect = journey_member(step, "targetRect")) {
    auto x = number_of(journey_member(*rect, "x"));
    auto y = number_of(journey_member(*rect, "y"));
    auto w = number_of(journey_member(*rect, "width"));
    auto h = number_of(journey_member(*rect, "height"));
    if (x && y && w && h) out.target_rect = JourneyRect{*x, *y, *w, *h};
  }
  if (const auto* area = journey_member(step, "shotArea")) {
    auto x = number_of(journey_member(*area, "x"));
    auto y = number_of(journey_member(*area, "y"));
    auto size = positive_size(area);
    if (x && y && size && std::isfinite(*x) && std::isfinite(*y)) out.shot_area = JourneyRect{*x, *y, size->width, size->height};
  }
  auto cx = number_of(journey_member(step, "clickX"));
  auto cy = number_of(journey_member(step, "clickY"));
  if (cx && cy) out.click_point = JourneyPoint{*cx, *cy};

  if (const auto* repair = journey_member(step, "repair")) out.repair = read_repair(*repair);
  return out;
}

void share_app_icons(std::vector<JourneyPayload>& steps) {
  std::vector<std::pair<std::string, std::shared_ptr<const AppIcon>>> listed;
  auto find = [&](const std::string& key) {
    return std::find_if(listed.begin(), listed.end(), [&](const auto& e) { return e.first == key; });
  };
  for (const auto& step : steps)
    if (step.icon && find(step.app_key) == listed.end()) listed.emplace_back(step.app_key, step.icon);
  for (auto& step : steps) {
    if (step.icon) continue;
    if (auto it = find(step.app_key); it != listed.end()) step.icon = it->second;
  }
}

JourneyRead read_journey(std::string_view document, std::string_view expected_id) {
  auto parsed = json::parse_tree(document);
  if (!parsed) return RunProblem::unreadable;
  const auto* data = journey_member(*parsed, "data");
  if (!data) return RunProblem::unreadable;
  auto id = trimmed_text(journey_member(*data, "guideId"));
  if (!id || *id != expected_id) return RunProblem::unreadable;
  auto title = trimmed_text(journey_member(*data, "title"));
  if (!title) return RunProblem::unreadable;
  const auto* steps = journey_member(*data, "steps");
  if (!steps || !steps->is_array()) return RunProblem::unreadable;
  auto journey = std::make_shared<Journey>();
  journey->guide_id = std::move(*id);
  journey->title = std::move(*title);
  journey->steps.reserve(steps->size());
  for (const auto& step : *steps) {
    auto read = build_journey_payload(step);
    if (!read) return RunProblem::unreadable;
    journey->steps.push_back(std::move(*read));
  }
  if (journey->steps.empty()) return RunProblem::notRunnable;
  share_app_icons(journey->steps);
  return JourneyShare(std::move(journey));
}

PayloadBuilt build_run_payload(const std::filesystem::path& store, std::string_view id, std::string_view this_system) {
  auto folder = storage::folder_for_id(store, id);
  if (!folder) return RunProblem::notFound;
  auto probe = storage::probe_folder_manifest(*folder);
  auto* readable = std::get_if<storage::probe::Readable>(&probe);
  if (!readable) return RunProblem::notFound;
  const manifest::Manifest& m = readable->manifest;
  auto steps =
      storage::presentable_guide_steps(store, id, m, [](const records::Step& step) { return step.frame.file; });
  if (!storage::recorded_here(m, this_system)) return RunProblem::recordedElsewhere;
  if (steps.empty()) return RunProblem::notRunnable;

  std::map<std::uint64_t, json::Value> repairs;
  if (auto read = storage::read_guide_manifest(store, id)) {
    for (auto& [seq, repair] : storage::read_manifest_steps(read->second)) repairs.emplace(seq, std::move(repair));
  }

  auto& desktop = platform::desktop::get();
  std::vector<std::string> apps_met;
  std::map<std::string, std::optional<std::string>> keys_by_name;
  json::Value array = json::Value::array();
  std::uint64_t index = 0;
  for (auto& [step, extras] : steps) {
    auto draft = storage::draft_step_of(std::move(step), std::move(extras), index++);
    std::optional<json::Value> repair;
    if (auto found = repairs.find(draft.seq); found != repairs.end()) repair = found->second;
    json::Value object = storage::run_step_json(draft, m.recording.system, repair);
    if (auto area = shot_area_of(draft)) object["shotArea"] = std::move(*area);
    // A step stored without its app's key carries the app's name in its
    // place; the guide was recorded on this system, so the app is looked
    // for by that name here.
    if (auto app = object.find("app"); app != object.end() && app->is_object() && !draft.wording.appKey &&
                                       draft.wording.appName) {
      auto known = keys_by_name.find(*draft.wording.appName);
      if (known == keys_by_name.end()) {
        known = keys_by_name.emplace(*draft.wording.appName,
                                     capture::windows::key_of_app_named(desktop, *draft.wording.appName)).first;
      }
      if (known->second) (*app)["key"] = *known->second;
    }
    if (auto app = object.find("app"); app != object.end() && app->is_object()) {
      if (auto key = app->find("key"); key != app->end() && key->is_string()) {
        const auto& text = key->get_ref<const std::string&>();
        if (!text.empty() && std::find(apps_met.begin(), apps_met.end(), text) == apps_met.end()) {
          apps_met.push_back(text);
          if (auto icon = capture::targets::app_icon_data_url(desktop, text)) (*app)["icon"] = std::move(*icon);
        }
      }
    }
    array.push_back(std::move(object));
    for (const auto& text_step : draft.after)
      if (auto told = storage::text_step_run_json(text_step)) array.push_back(std::move(*told));
  }
  json::Value data = json::Value::object();
  data["guideId"] = std::string(id);
  data["title"] = storage::guide_title_or_date(m);
  data["steps"] = std::move(array);
  json::Value document = json::Value::object();
  document["data"] = std::move(data);

  auto journey = read_journey(document.dump(-1, ' ', false, json::Value::error_handler_t::replace), id);
  if (!journey) return journey.error();
  return RunPayload{store, std::move(*journey)};
}

PayloadBuilt build_run_payload(const std::filesystem::path& store, std::string_view id) {
  return build_run_payload(store, id, storage::running_system());
}

}  // namespace recorder::runs
