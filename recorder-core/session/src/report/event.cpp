#include "recorder/session/report/event.hpp"

#include <array>
#include <cstdio>

namespace recorder::report {

namespace {

using capture::CrashException;
using capture::CrashStackFrame;
using capture::CrashStackTrace;

constexpr std::array<std::string_view, 12> kRecordingFinished = {
    "steps",          "seconds",           "dropped",
    "dropped_behind", "dropped_no_screenshot", "dropped_not_redacted",
    "dropped_redaction_behind", "dropped_not_saved", "dropped_after_stop",
    "dropped_not_allowed", "dropped_as_administrator", "text_on_card"};
constexpr std::array<std::string_view, 4> kUploadFinished = {"steps", "seconds", "added", "linked"};
constexpr std::array<std::string_view, 1> kPolished = {"steps"};

constexpr std::array<UsageEvent, 3> kUsageEvents = {UsageEvent::recording_finished, UsageEvent::upload_finished,
                                                    UsageEvent::polished};

template <class T>
void put(json::Ordered& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

json::Ordered frame_json(const CrashStackFrame& f) {
  json::Ordered out = json::Ordered::object();
  put(out, "function", f.function);
  put(out, "symbol", f.symbol);
  put(out, "module", f.module);
  put(out, "package", f.package);
  put(out, "filename", f.filename);
  put(out, "abs_path", f.abs_path);
  put(out, "lineno", f.lineno);
  put(out, "colno", f.colno);
  if (!f.pre_context.empty()) out["pre_context"] = f.pre_context;
  put(out, "context_line", f.context_line);
  if (!f.post_context.empty()) out["post_context"] = f.post_context;
  put(out, "in_app", f.in_app);
  if (!f.vars.empty()) out["vars"] = f.vars;
  // Addresses travel as hexadecimal text in the service's form.
  auto address = [&](const char* key, const std::optional<std::uint64_t>& a) {
    if (!a) return;
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(*a));
    out[key] = text;
  };
  address("image_addr", f.image_addr);
  address("instruction_addr", f.instruction_addr);
  address("symbol_addr", f.symbol_addr);
  put(out, "addr_mode", f.addr_mode);
  return out;
}

json::Ordered trace_json(const CrashStackTrace& t) {
  json::Ordered out = json::Ordered::object();
  json::Ordered frames = json::Ordered::array();
  for (const auto& f : t.frames) frames.push_back(frame_json(f));
  out["frames"] = std::move(frames);
  if (t.frames_omitted) out["frames_omitted"] = {t.frames_omitted->first, t.frames_omitted->second};
  if (!t.registers.empty()) out["registers"] = t.registers;
  return out;
}

json::Ordered exception_json(const CrashException& e) {
  json::Ordered out = json::Ordered::object();
  out["type"] = e.type;
  put(out, "value", e.value);
  put(out, "module", e.module);
  if (e.stacktrace) out["stacktrace"] = trace_json(*e.stacktrace);
  if (e.raw_stacktrace) out["raw_stacktrace"] = trace_json(*e.raw_stacktrace);
  put(out, "thread_id", e.thread_id);
  if (e.mechanism) {
    json::Ordered m = json::Ordered::object();
    m["type"] = e.mechanism->type;
    put(m, "handled", e.mechanism->handled);
    out["mechanism"] = std::move(m);
  }
  return out;
}

// The identification every sent event keeps.
ReportEvent identified(const ReportEvent& event) {
  ReportEvent out;
  out.event_id = event.event_id;
  out.timestamp = event.timestamp;
  out.platform = event.platform;
  out.release = event.release;
  out.environment = event.environment;
  out.sdk = event.sdk;
  return out;
}

}  // namespace

json::Ordered event_json(const ReportEvent& event) {
  json::Ordered out = json::Ordered::object();
  out["event_id"] = event.event_id;
  out["timestamp"] = event.timestamp;
  out["platform"] = event.platform;
  out["level"] = event.level;
  put(out, "message", event.message);
  if (!event.extra.empty()) out["extra"] = event.extra;
  if (!event.exceptions.empty()) {
    json::Ordered values = json::Ordered::array();
    for (const auto& e : event.exceptions) values.push_back(exception_json(e));
    out["exception"] = {{"values", std::move(values)}};
  }
  put(out, "release", event.release);
  put(out, "environment", event.environment);
  if (event.sdk) out["sdk"] = {{"name", event.sdk->name}, {"version", event.sdk->version}};
  for (const auto& [key, value] : event.other.items()) {
    if (!out.contains(key)) out[key] = value;
  }
  return out;
}

std::string_view usage_event_name(UsageEvent event) {
  switch (event) {
    case UsageEvent::recording_finished:
      return "usage.recording_finished";
    case UsageEvent::upload_finished:
      return "usage.upload_finished";
    case UsageEvent::polished:
      return "usage.polished";
  }
  return {};
}

std::optional<UsageEvent> usage_event_named(std::string_view name) {
  for (UsageEvent e : kUsageEvents) {
    if (usage_event_name(e) == name) return e;
  }
  return std::nullopt;
}

std::span<const std::string_view> usage_event_fields(UsageEvent event) {
  switch (event) {
    case UsageEvent::recording_finished:
      return kRecordingFinished;
    case UsageEvent::upload_finished:
      return kUploadFinished;
    case UsageEvent::polished:
      return kPolished;
  }
  return {};
}

std::optional<ReportEvent> filter_report_event(const ReportEvent& event) {
  if (auto usage = event.message ? usage_event_named(*event.message) : std::nullopt) {
    ReportEvent out = identified(event);
    out.level = event.level;
    out.message = std::string(usage_event_name(*usage));
    for (std::string_view field : usage_event_fields(*usage)) {
      auto it = event.extra.find(field);
      // Only counts: no text, no sign, no fraction, no true or false.
      if (it == event.extra.end() || !it->is_number_integer()) continue;
      if (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) continue;
      out.extra[std::string(field)] = it->get<std::uint64_t>();
    }
    return out;
  }
  auto exceptions = capture::scrub_crash_exceptions(event.exceptions);
  if (exceptions.empty()) return std::nullopt;
  ReportEvent out = identified(event);
  out.level = "fatal";
  out.exceptions = std::move(exceptions);
  return out;
}

}  // namespace recorder::report
