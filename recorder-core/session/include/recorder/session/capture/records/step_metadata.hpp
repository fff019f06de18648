#pragma once

// The small JSON object a guide step carries beside its title, text and
// picture: what was done and on what, within the capture interface's caps,
// and the guide-level object beside it. Both are key-sorted values, nested
// objects too, and every key but `action`, `captureAgent` and `kind` is
// left out when there is nothing to say.

#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "recorder/records/element.hpp"
#include "recorder/records/manifest/display.hpp"
#include "recorder/storage/guide_steps.hpp"

namespace recorder::capture::step_records {

// "quellmark-desktop/<version> <system>", cut to the guide metadata's cap.
std::string capture_agent_text(std::string_view version, std::string_view system);
// The same for this program's version on the system it runs on.
std::string program_capture_agent();

// The step's app as the metadata names it; none without an app whose name
// trims to something.
std::optional<::recorder::records::CaptureApp> step_app_metadata(const storage::DraftStep& step);

json::Value write_step_metadata(const storage::DraftStep& step, const std::optional<manifest::System>& system,
                                std::string_view capture_agent);
json::Value write_step_metadata(const storage::DraftStep& step, const std::optional<manifest::System>& system);

json::Value write_guide_metadata(std::string_view capture_agent, bool light, bool zoom_enabled);

}  // namespace recorder::capture::step_records
