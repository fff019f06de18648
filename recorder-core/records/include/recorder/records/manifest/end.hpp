#pragma once

// How a recording ended and what became of its clicks.

#include <cstdint>
#include <string_view>
#include <variant>

#include "json/build.hpp"
#include "json/read.hpp"

namespace recorder::manifest {

// Why the program stopped a recording by itself. A stored or received name
// that matches none reads as `other`, which the program never sets.
enum class EndReason {
  stepCeiling,
  sizeCeiling,
  diskFull,
  captureLost,
  fellBehind,
  appNotResponding,
  saveFailed,
  screenshotsFailing,
  captureNotAllowed,
  windowClosed,
  appQuit,
  displayDisconnected,
  recaptured,
  interrupted,
  other,
};

std::string_view name_of(EndReason reason);
json::Result<EndReason> read_end_reason(json::Input& in);

// Tagged by `how`: "finished" (the user stopped), "stopped" (the program
// stopped for `because`), "discarded" (the folder is on its way out).
struct Finished {
  bool operator==(const Finished&) const = default;
};
struct Stopped {
  EndReason because = EndReason::other;
  bool operator==(const Stopped&) const = default;
};
struct Discarded {
  bool operator==(const Discarded&) const = default;
};
using End = std::variant<Finished, Stopped, Discarded>;

json::Result<End> read_end(json::Input& in);
// Stored form: {"how"} or {"because", "how"}.
json::Value build_json(const End& end);

// The reason of one dropped click, each the key of its count in DropCounts.
enum class DropReason { behind, noScreenshot, notRedacted, redactionBehind, notSaved, afterStop, notAllowed, asAdministrator };

std::string_view name_of(DropReason reason);

struct DropCounts {
  std::uint64_t behind = 0;
  std::uint64_t noScreenshot = 0;
  std::uint64_t notRedacted = 0;
  std::uint64_t redactionBehind = 0;
  std::uint64_t notSaved = 0;
  std::uint64_t afterStop = 0;
  std::uint64_t notAllowed = 0;
  std::uint64_t asAdministrator = 0;
  bool operator==(const DropCounts&) const = default;
};

std::uint64_t& count_of(DropCounts& counts, DropReason reason);

json::Result<DropCounts> read_drop_counts(json::Input& in);
// Stored form as json::Value, message form (declared order) as json::Ordered.
template <json::Tree J> J build_json(const DropCounts& counts);

struct Accounting {
  std::uint64_t captured = 0;
  std::uint64_t dropped = 0;
  DropCounts droppedBy;
  std::uint64_t ignored = 0;
  bool operator==(const Accounting&) const = default;
};

// A dropped click goes into the total and into its reason's count alike.
void add_dropped(Accounting& accounting, DropReason reason, std::uint64_t count);

json::Result<Accounting> read_accounting(json::Input& in);
json::Value build_json(const Accounting& accounting);

}  // namespace recorder::manifest
