// Reading a scenario into the simulated desktop's model. Every refusal is a
// sentence naming the place, so that a typo in a test scenario fails loudly
// instead of testing nothing.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "json/parse.hpp"
#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"
#include "read.hpp"
#include "state.hpp"

namespace platform::desktop::sim {

std::string default_device_name(std::size_t index) { return "\\\\.\\DISPLAY" + std::to_string(index + 1); }

namespace {

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kMaxI32 = std::numeric_limits<std::int32_t>::max();

// Keeps the first refusal met while reading; later reads go on harmlessly
// and their answers are dropped with the scenario.
class Reading {
 public:
  template <class T>
  T take(Result<T> result, T otherwise = T{}) {
    if (result) return std::move(*result);
    refuse(result.error().message);
    return otherwise;
  }
  void check(const Status& status) {
    if (!status) refuse(status.error().message);
  }
  void refuse(std::string sentence) {
    if (sentence_.empty()) sentence_ = std::move(sentence);
  }
  bool failed() const { return !sentence_.empty(); }
  Error error() const { return Error{sentence_}; }

 private:
  std::string sentence_;
};

const json::Value* member(const json::Value& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The member as a list; null when it is absent or refused.
const json::Value* list_member(const json::Value& object, const char* key, const std::string& where, Reading& rd) {
  const auto* value = member(object, key);
  if (value && !value->is_array()) {
    rd.refuse(where + " " + key + " must be a list");
    return nullptr;
  }
  return value;
}

const json::Value* object_member(const json::Value& object, const char* key, const std::string& where, Reading& rd) {
  const auto* value = member(object, key);
  if (value && !value->is_object()) {
    rd.refuse(where + " " + key + " must be an object");
    return nullptr;
  }
  return value;
}

std::string text_of(Reading& rd, const json::Value& object, const char* key, const std::string& where) {
  return rd.take(read_text(object, key, where)).value_or("");
}

std::optional<std::uint64_t> whole_of(Reading& rd, const json::Value& object, const char* key, const std::string& where,
                                      std::uint64_t max) {
  const auto* value = member(object, key);
  if (!value) return std::nullopt;
  auto read = read_whole(*value, where + " " + key, max);
  if (!read) {
    rd.refuse(read.error().message);
    return std::nullopt;
  }
  return *read;
}

// The places given by the scenario: ids the windows, displays and the
// rest must not repeat, and the references checked once all is read.
struct Places {
  std::set<WindowId> window_ids;  // top-level and child windows share them
  struct Reference {
    WindowId id;
    std::string where;
  };
  std::vector<Reference> window_refs;  // owners and script steps: top-level windows
  std::vector<Reference> any_window_refs;  // script steps that may name a child window
};

void read_system(Reading& rd, const json::Value& s, Model& model) {
  const std::string where = "the scenario's system";
  rd.check(check_members(s, where, {"os", "currentBuild", "displayVersion"}));
  if (rd.failed()) return;
  if (auto os = rd.take(read_text(s, "os", where))) model.system.os = *os;
  model.system.current_build = rd.take(read_text(s, "currentBuild", where));
  model.system.display_version = rd.take(read_text(s, "displayVersion", where));
}

void read_double_click(Reading& rd, const json::Value& d, Model& model) {
  const std::string where = "the scenario's doubleClick";
  rd.check(check_members(d, where, {"ms", "width", "height"}));
  if (rd.failed()) return;
  if (auto ms = whole_of(rd, d, "ms", where, kMaxU32)) model.double_click.ms = static_cast<std::uint32_t>(*ms);
  if (auto w = whole_of(rd, d, "width", where, kMaxI32)) model.double_click.width = static_cast<std::int32_t>(*w);
  if (auto h = whole_of(rd, d, "height", where, kMaxI32)) model.double_click.height = static_cast<std::int32_t>(*h);
}

void read_displays(Reading& rd, const json::Value& list, Model& model) {
  std::set<std::string> ids;
  for (std::size_t i = 0; i < list.size() && !rd.failed(); ++i) {
    const auto& d = list[i];
    const std::string where = "display " + std::to_string(i);
    rd.check(check_members(d, where, {"id", "name", "bounds", "workArea", "scale", "primary", "device", "paths"}));
    if (rd.failed()) return;
    DisplayRecord record;
    auto& display = record.display;
    display.id = rd.take(read_text(d, "id", where)).value_or(std::to_string(i + 1));
    if (!ids.insert(display.id).second) rd.refuse(where + " id \"" + display.id + "\" is given twice");
    display.name = text_of(rd, d, "name", where);
    if (const auto* bounds = member(d, "bounds")) {
      display.bounds = rd.take(read_rect(*bounds, where + " bounds"));
    } else {
      rd.refuse(where + " has no bounds");
    }
    display.work_area = display.bounds;
    if (const auto* work = member(d, "workArea")) display.work_area = rd.take(read_rect(*work, where + " workArea"));
    if (const auto* scale = member(d, "scale")) {
      // 0 stands for a scale the system cannot read.
      if (!scale->is_number() || !std::isfinite(scale->get<double>()) || scale->get<double>() < 0) {
        rd.refuse(where + " scale must be a number of 0 or more");
      } else {
        display.scale = scale->get<double>();
      }
    }
    display.primary = rd.take(read_flag(d, "primary", where));
    const auto device = member(d, "device");
    if (!device) {
      display.device_name = default_device_name(i);
    } else if (device->is_string()) {
      display.device_name = device->get<std::string>();
    } else if (!device->is_null()) {
      // null stands for a name the system cannot read.
      rd.refuse(where + " device must be a text or null");
    }
    const auto source = display.device_name.value_or(default_device_name(i));
    if (const auto* paths = list_member(d, "paths", where, rd)) {
      for (std::size_t p = 0; p < paths->size(); ++p) {
        const auto& path = (*paths)[p];
        const std::string at = where + " path " + std::to_string(p);
        rd.check(check_members(path, at, {"monitorPath", "friendlyName"}));
        if (rd.failed()) return;
        record.paths.push_back(
            {source, rd.take(read_text(path, "monitorPath", at)), rd.take(read_text(path, "friendlyName", at))});
      }
    } else {
      record.paths.push_back({source, std::nullopt, std::nullopt});
    }
    model.displays.push_back(std::move(record));
  }
}

void read_processes(Reading& rd, const json::Value& list, Model& model) {
  std::set<std::uint32_t> pids;
  for (std::size_t i = 0; i < list.size() && !rd.failed(); ++i) {
    const auto& p = list[i];
    const std::string where = "process " + std::to_string(i);
    rd.check(check_members(p, where, {"pid", "state", "image", "appId", "integrity"}));
    if (rd.failed()) return;
    Process process;
    auto pid = whole_of(rd, p, "pid", where, kMaxU32);
    if (!pid && !rd.failed()) rd.refuse(where + " has no pid");
    if (pid == 0u) rd.refuse(where + " pid must not be 0");
    process.pid = static_cast<std::uint32_t>(pid.value_or(0));
    if (pid && !pids.insert(process.pid).second) rd.refuse(where + " pid " + std::to_string(*pid) + " is given twice");
    if (auto state = rd.take(read_text(p, "state", where))) {
      if (*state == "running") {
        process.state = ProcessState::running;
      } else if (*state == "ended") {
        process.state = ProcessState::ended;
      } else if (*state == "denied") {
        process.state = ProcessState::denied;
      } else {
        rd.refuse(where + " state must be \"running\", \"ended\" or \"denied\"");
      }
    }
    process.image = rd.take(read_text(p, "image", where));
    process.app_id = rd.take(read_text(p, "appId", where));
    if (const auto* integrity = member(p, "integrity")) {
      if (integrity->is_string() && integrity->get<std::string>() == "denied") {
        process.integrity.reset();
        process.integrity_error = IntegrityError::access_denied;
      } else if (integrity->is_string() && integrity->get<std::string>() == "unopenable") {
        process.integrity.reset();
        process.integrity_error = IntegrityError::cannot_open;
      } else if (integrity->is_number_integer()) {
        process.integrity = static_cast<std::uint32_t>(rd.take(read_whole(*integrity, where + " integrity", kMaxU32)));
      } else {
        rd.refuse(where + " integrity must be a whole number, \"denied\" or \"unopenable\"");
      }
    }
    model.processes.push_back(std::move(process));
  }
}

WindowId read_id(Reading& rd, const json::Value& w, const std::string& where, Places& places) {
  const auto* id = member(w, "id");
  if (!id) {
    rd.refuse(where + " has no id");
    return 0;
  }
  auto value = rd.take(read_whole(*id, where + " id", kMaxU64));
  if (rd.failed()) return 0;
  if (value == 0) rd.refuse(where + " id must not be 0");
  if (!places.window_ids.insert(value).second) rd.refuse(where + " id " + std::to_string(value) + " is given twice");
  return value;
}

void read_children(Reading& rd, const json::Value& list, const std::string& where, WindowId parent,
                   std::uint32_t process, std::vector<ChildWindow>& out, Places& places) {
  for (std::size_t i = 0; i < list.size() && !rd.failed(); ++i) {
    const auto& c = list[i];
    const std::string at = where + " child " + std::to_string(i);
    rd.check(check_members(c, at, {"id", "bounds", "process", "class", "children"}));
    if (rd.failed()) return;
    ChildWindow child;
    child.id = read_id(rd, c, at, places);
    child.parent = parent;
    if (const auto* bounds = member(c, "bounds")) child.bounds = rd.take(read_rect(*bounds, at + " bounds"));
    child.process = static_cast<std::uint32_t>(whole_of(rd, c, "process", at, kMaxU32).value_or(process));
    child.class_name = text_of(rd, c, "class", at);
    if (const auto* children = list_member(c, "children", at, rd)) {
      read_children(rd, *children, at, child.id, child.process, child.children, places);
    }
    out.push_back(std::move(child));
  }
}

void read_windows(Reading& rd, const json::Value& list, Model& model, Places& places) {
  for (std::size_t i = 0; i < list.size() && !rd.failed(); ++i) {
    const auto& w = list[i];
    const std::string where = "window " + std::to_string(i);
    rd.check(check_members(w, where,
                           {"id", "class", "process", "visible", "appWindow", "toolWindow", "owner", "bounds",
                            "minimized", "cloaked", "transparent", "topmost", "caption", "title", "hostedProcess",
                            "appId", "noActivate", "children", "fill", "paint", "elements"}));
    if (rd.failed()) return;
    Window window;
    auto& top = window.top;
    top.id = read_id(rd, w, where, places);
    top.class_name = text_of(rd, w, "class", where);
    top.process_id = static_cast<std::uint32_t>(whole_of(rd, w, "process", where, kMaxU32).value_or(0));
    top.owner = whole_of(rd, w, "owner", where, kMaxU64).value_or(0);
    if (top.owner != 0) places.window_refs.push_back({top.owner, where + " owner"});
    for (auto [key, field] : {std::pair{"visible", &TopWindow::visible}, std::pair{"appWindow", &TopWindow::app_window},
                              std::pair{"toolWindow", &TopWindow::tool_window},
                              std::pair{"minimized", &TopWindow::minimized}, std::pair{"cloaked", &TopWindow::cloaked},
                              std::pair{"transparent", &TopWindow::transparent},
                              std::pair{"topmost", &TopWindow::topmost}, std::pair{"caption", &TopWindow::caption}}) {
      top.*field = rd.take(read_flag(w, key, where));
    }
    if (const auto* bounds = member(w, "bounds")) {
      top.bounds = rd.take(read_rect(*bounds, where + " bounds"));
      window.has_bounds = true;
    }
    top.title = rd.take(read_text(w, "title", where));
    if (auto hosted = whole_of(rd, w, "hostedProcess", where, kMaxU32)) {
      top.hosted_process = static_cast<std::uint32_t>(*hosted);
    }
    window.app_id = rd.take(read_text(w, "appId", where));
    window.no_activate = rd.take(read_flag(w, "noActivate", where));
    if (const auto* children = list_member(w, "children", where, rd)) {
      read_children(rd, *children, where, top.id, top.process_id, window.children, places);
    }
    if (rd.failed()) return;
    rd.check(read_window_paint(w, where, window));
    if (const auto* elements = member(w, "elements"); elements && !rd.failed()) {
      rd.check(read_window_elements(*elements, where, window, top.process_id));
    }
    model.windows.push_back(std::move(window));
  }
}

void read_entries(Reading& rd, const json::Value& list, Model& model) {
  std::set<std::string> ids;
  for (std::size_t i = 0; i < list.size() && !rd.failed(); ++i) {
    const auto& e = list[i];
    const std::string where = "entry " + std::to_string(i);
    rd.check(check_members(
        e, where, {"id", "name", "program", "arguments", "path", "file", "icon", "startupWMClass", "noDisplay"}));
    if (rd.failed()) return;
    Entry entry;
    entry.id = text_of(rd, e, "id", where);
    if (!entry.id.empty() && !ids.insert(entry.id).second) rd.refuse(where + " id \"" + entry.id + "\" is given twice");
    entry.name = text_of(rd, e, "name", where);
    entry.program = text_of(rd, e, "program", where);
    entry.arguments = text_of(rd, e, "arguments", where);
    entry.path = text_of(rd, e, "path", where);
    entry.file = text_of(rd, e, "file", where);
    entry.icon = text_of(rd, e, "icon", where);
    entry.startup_wm_class = text_of(rd, e, "startupWMClass", where);
    entry.no_display = rd.take(read_flag(e, "noDisplay", where));
    model.entries.push_back(std::move(entry));
  }
}

void read_installed(Reading& rd, const json::Value& list, Model& model) {
  std::vector<InstalledProgram> rows;
  for (std::size_t i = 0; i < list.size() && !rd.failed(); ++i) {
    const auto& r = list[i];
    const std::string where = "installed row " + std::to_string(i);
    rd.check(check_members(r, where, {"id", "name", "displayIcon", "installLocation"}));
    if (rd.failed()) return;
    rows.push_back({text_of(rd, r, "id", where), text_of(rd, r, "name", where), text_of(rd, r, "displayIcon", where),
                    text_of(rd, r, "installLocation", where)});
  }
  model.installed = std::move(rows);
}

// A translation half: up to four hex digits ("0407", "04b0").
std::uint16_t read_hex16(Reading& rd, const json::Value& v, const std::string& where) {
  auto refuse = [&] {
    rd.refuse(where + " must be a text of one to four hex digits");
    return std::uint16_t{0};
  };
  if (!v.is_string()) return refuse();
  const auto text = v.get<std::string>();
  if (text.empty() || text.size() > 4) return refuse();
  unsigned value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return refuse();
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<std::uint16_t>(value);
}

void read_versions(Reading& rd, const json::Value& versions, Model& model) {
  for (auto it = versions.begin(); it != versions.end() && !rd.failed(); ++it) {
    const std::string where = "version \"" + it.key() + "\"";
    rd.check(check_members(*it, where, {"translations", "values"}));
    if (rd.failed()) return;
    VersionBlock block;
    if (const auto* translations = list_member(*it, "translations", where, rd)) {
      for (std::size_t t = 0; t < translations->size(); ++t) {
        const auto& pair = (*translations)[t];
        const std::string at = where + " translation " + std::to_string(t);
        if (!pair.is_array() || pair.size() != 2) {
          rd.refuse(at + " must be [language, code page]");
          return;
        }
        block.translations.emplace_back(read_hex16(rd, pair[0], at + " language"), read_hex16(rd, pair[1], at + " code page"));
      }
    }
    if (const auto* values = object_member(*it, "values", where, rd)) {
      for (auto table = values->begin(); table != values->end(); ++table) {
        const std::string at = where + " values \"" + table.key() + "\"";
        if (!table->is_object()) {
          rd.refuse(at + " must be an object");
          return;
        }
        auto& named = block.values[table.key()];
        for (auto value = table->begin(); value != table->end(); ++value) {
          if (!value->is_string()) {
            rd.refuse(at + " " + value.key() + " must be a text");
            return;
          }
          named[value.key()] = value->get<std::string>();
        }
      }
    }
    model.versions[it.key()] = std::move(block);
  }
}

void read_icons(Reading& rd, const json::Value& icons, Model& model) {
  for (auto it = icons.begin(); it != icons.end() && !rd.failed(); ++it) {
    const std::string where = "icon \"" + it.key() + "\"";
    rd.check(check_members(*it, where, {"size", "form", "colour", "fail"}));
    if (rd.failed()) return;
    IconSpec icon;
    icon.width = icon.height = 0;
    if (const auto* size = member(*it, "size")) {
      auto read = rd.take(read_point(*size, where + " size"));
      if (!rd.failed() && (read.x <= 0 || read.y <= 0)) rd.refuse(where + " size must be two whole numbers above 0");
      icon.width = static_cast<std::uint32_t>(std::max(read.x, 0));
      icon.height = static_cast<std::uint32_t>(std::max(read.y, 0));
    }
    if (auto form = rd.take(read_text(*it, "form", where))) {
      if (*form == "premultiplied") {
        icon.form = IconSpec::Form::premultiplied;
      } else if (*form == "straight") {
        icon.form = IconSpec::Form::straight;
      } else if (*form == "none") {
        icon.form = IconSpec::Form::none;
      } else {
        rd.refuse(where + " form must be \"premultiplied\", \"straight\" or \"none\"");
      }
    }
    if (const auto* colour = member(*it, "colour")) icon.colour = rd.take(read_colour(*colour, where + " colour"));
    icon.fail = rd.take(read_flag(*it, "fail", where));
    model.icons[it.key()] = icon;
  }
}

constexpr const char* kActions[] = {"click", "press", "key", "type", "show", "hide",
                                    "close", "foreground", "set", "focus", "valueChanged"};

void read_script(Reading& rd, const json::Value& list, Model& model, Places& places) {
  for (std::size_t i = 0; i < list.size() && !rd.failed(); ++i) {
    const auto& s = list[i];
    const std::string where = "script step " + std::to_string(i);
    rd.check(check_members(s, where, {"at", "click", "press", "key", "type", "show", "hide", "close", "foreground",
                                      "set", "focus", "valueChanged"}));
    if (rd.failed()) return;
    ScriptStep step;
    if (const auto* at = member(s, "at")) {
      step.at_ms = static_cast<std::int64_t>(
          rd.take(read_whole(*at, where + " at", static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))));
    } else {
      rd.refuse(where + " has no at");
    }
    for (const char* action : kActions) {
      if (!member(s, action)) continue;
      if (!step.action.empty()) rd.refuse(where + " has more than one action");
      step.action = action;
      step.value = s[action];
    }
    if (step.action.empty()) rd.refuse(where + " has no action");
    if (rd.failed()) return;
    const std::string at = where + " " + step.action;
    if (step.action == "click" || step.action == "press") {
      rd.take(read_pointer_step(step.value, at, step.action == "click"));
    } else if (step.action == "key") {
      if (!step.value.is_string()) {
        rd.refuse(at + " must be a text such as \"Ctrl+S\"");
      } else if (auto keys = chord_keys(step.value.get<std::string>()); !keys) {
        rd.refuse(at + ": " + keys.error().message);
      }
    } else if (step.action == "type") {
      if (!step.value.is_string()) rd.refuse(at + " must be a text");
    } else if (step.action == "show" || step.action == "hide" || step.action == "close" ||
               step.action == "foreground") {
      auto id = rd.take(read_whole(step.value, at, kMaxU64));
      auto& refs = step.action == "close" ? places.any_window_refs : places.window_refs;
      if (!rd.failed()) refs.push_back({id, at});
    }
    model.script.push_back(std::move(step));
  }
}

void check_window_refs(Reading& rd, const Model& model, const Places& places) {
  auto is_top = [&](WindowId id) {
    return std::any_of(model.windows.begin(), model.windows.end(), [&](const Window& w) { return w.top.id == id; });
  };
  for (const auto& ref : places.window_refs) {
    if (!is_top(ref.id)) rd.refuse(ref.where + " names no window");
  }
  for (const auto& ref : places.any_window_refs) {
    if (!places.window_ids.contains(ref.id)) rd.refuse(ref.where + " names no window");
  }
}

Status read_scenario(const json::Value& scenario, Model& model) {
  Reading rd;
  const std::string where = "the scenario";
  if (!scenario.is_object()) return Error{"a scenario must be a JSON object"};
  rd.check(check_members(scenario, where,
                         {"system", "ownProcess", "cursor", "taskbar", "doubleClick", "windowCapture", "accessibility",
                          "desktopFill", "displays", "processes", "windows", "foreground", "focus", "entries",
                          "installed", "registered", "versions", "icons", "clicksActivate", "script"}));
  if (rd.failed()) return rd.error();
  const std::string its = "the scenario's";
  Places places;

  if (const auto* system = object_member(scenario, "system", its, rd)) read_system(rd, *system, model);
  if (auto own = whole_of(rd, scenario, "ownProcess", its, kMaxU32)) {
    if (*own == 0) rd.refuse(its + " ownProcess must not be 0");
    model.own_process = static_cast<std::uint32_t>(*own);
  }
  if (const auto* cursor = member(scenario, "cursor")) model.cursor = rd.take(read_point(*cursor, its + " cursor"));
  if (auto taskbar = rd.take(read_text(scenario, "taskbar", its))) {
    if (*taskbar == "top") {
      model.taskbar = Edge::top;
    } else if (*taskbar == "bottom") {
      model.taskbar = Edge::bottom;
    } else if (*taskbar == "left") {
      model.taskbar = Edge::left;
    } else if (*taskbar == "right") {
      model.taskbar = Edge::right;
    } else {
      rd.refuse(its + " taskbar must be \"top\", \"bottom\", \"left\" or \"right\"");
    }
  }
  if (const auto* d = object_member(scenario, "doubleClick", its, rd)) read_double_click(rd, *d, model);
  if (const auto* capture = object_member(scenario, "windowCapture", its, rd)) {
    const std::string at = its + " windowCapture";
    rd.check(check_members(*capture, at, {"present", "borderless"}));
    if (!rd.failed()) {
      model.window_capture.present = rd.take(read_flag(*capture, "present", at, true));
      model.window_capture.borderless_allowed = rd.take(read_flag(*capture, "borderless", at, true));
    }
  }
  model.accessibility = rd.take(read_flag(scenario, "accessibility", its, true));
  if (const auto* fill = member(scenario, "desktopFill")) model.desktop_fill = rd.take(read_colour(*fill, its + " desktopFill"));
  if (rd.failed()) return rd.error();

  if (const auto* displays = list_member(scenario, "displays", its, rd)) read_displays(rd, *displays, model);
  if (const auto* processes = list_member(scenario, "processes", its, rd)) read_processes(rd, *processes, model);
  if (const auto* windows = list_member(scenario, "windows", its, rd); windows && !rd.failed()) {
    read_windows(rd, *windows, model, places);
  }
  if (rd.failed()) return rd.error();
  if (const auto* foreground = member(scenario, "foreground"); foreground && !foreground->is_null()) {
    auto id = rd.take(read_whole(*foreground, its + " foreground", kMaxU64));
    if (id != 0) {
      model.foreground = id;
      places.window_refs.push_back({id, its + " foreground"});
    }
  }
  model.focus = text_of(rd, scenario, "focus", its);
  if (const auto* entries = list_member(scenario, "entries", its, rd)) read_entries(rd, *entries, model);
  if (const auto* installed = list_member(scenario, "installed", its, rd)) read_installed(rd, *installed, model);
  if (const auto* registered = object_member(scenario, "registered", its, rd)) {
    for (auto it = registered->begin(); it != registered->end(); ++it) {
      if (!it->is_string()) {
        rd.refuse(its + " registered \"" + it.key() + "\" must be a text");
        break;
      }
      model.registered[it.key()] = it->get<std::string>();
    }
  }
  if (const auto* versions = object_member(scenario, "versions", its, rd)) read_versions(rd, *versions, model);
  if (const auto* icons = object_member(scenario, "icons", its, rd)) read_icons(rd, *icons, model);
  model.clicks_activate = rd.take(read_flag(scenario, "clicksActivate", its, true));
  if (const auto* script = list_member(scenario, "script", its, rd); script && !rd.failed()) {
    read_script(rd, *script, model, places);
  }
  if (rd.failed()) return rd.error();

  check_window_refs(rd, model, places);
  if (rd.failed()) return rd.error();
  return check_element_refs(model);
}

}  // namespace

}  // namespace platform::desktop::sim

namespace platform::desktop {

Result<std::unique_ptr<SimDesktop>> SimDesktop::from_scenario(const json::Value& scenario) {
  sim::Model model;
  model.own_process = static_cast<std::uint32_t>(::getpid());
  auto read = sim::read_scenario(scenario, model);
  if (!read) return read.error();
  auto desktop = std::make_unique<SimDesktop>();
  {
    std::lock_guard lock(desktop->state_->mutex);
    desktop->state_->model = std::move(model);
    auto& core = desktop->state_->core;
    core.start = platform::clock().steady_now();
    // Steps play in the order of their times; steps of one time in the
    // order given.
    const auto& script = desktop->state_->model.script;
    core.play_order.resize(script.size());
    for (std::size_t i = 0; i < script.size(); ++i) core.play_order[i] = i;
    std::stable_sort(core.play_order.begin(), core.play_order.end(),
                     [&](std::size_t a, std::size_t b) { return script[a].at_ms < script[b].at_ms; });
  }
  sim::listen_to_clock(desktop->state_);
  sim::start_script(desktop->state_);
  return desktop;
}

Result<std::unique_ptr<SimDesktop>> SimDesktop::from_scenario_text(std::string_view text) {
  auto scenario = json::parse_tree(text);
  if (!scenario) return Error{"the scenario is not valid JSON: " + scenario.error()};
  return from_scenario(*scenario);
}

}  // namespace platform::desktop
