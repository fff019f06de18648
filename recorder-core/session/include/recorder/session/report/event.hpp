#pragma once

// The reports the program sends to its crash-report service: the event
// record, the usage events and their allowed counts, and the filter every
// prepared event passes before it may leave the machine.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "recorder/capture/crash_scrub.hpp"

namespace recorder::report {

// The client's name and version, as the service reads them.
struct Sdk {
  std::string name;
  std::string version;
  friend bool operator==(const Sdk&, const Sdk&) = default;
};

struct ReportEvent {
  std::string event_id;  // 32 lower-case hexadecimal digits
  double timestamp = 0;  // seconds since 1970
  std::string platform;
  std::string level;
  std::optional<std::string> message;
  json::Ordered extra = json::Ordered::object();
  std::vector<capture::CrashException> exceptions;
  std::optional<std::string> release;
  std::optional<std::string> environment;
  std::optional<Sdk> sdk;
  // Whatever else an event of the service's form can carry (tags, user,
  // contexts, breadcrumbs, request, threads, ...), by its key; the filter
  // lets none of it through.
  json::Ordered other = json::Ordered::object();
};

// The event in the service's JSON form. Fields that are absent are left
// out, so that what is written is exactly what the record holds.
json::Ordered event_json(const ReportEvent& event);

enum class UsageEvent { recording_finished, upload_finished, polished };

std::string_view usage_event_name(UsageEvent event);
// The usage event of that exact name.
std::optional<UsageEvent> usage_event_named(std::string_view name);
// The counts that may travel with it, in the order they are sent.
std::span<const std::string_view> usage_event_fields(UsageEvent event);

// What may leave of a prepared event: a usage event keeps its
// identification and its allowed unsigned counts; anything else is a crash
// report, which keeps its identification, the level "fatal" and its
// exceptions reduced; a crash report without exceptions is not sent.
std::optional<ReportEvent> filter_report_event(const ReportEvent& event);

}  // namespace recorder::report
