// The names of the enumerations that the service interfaces exchange with
// the pages, in declared order, and their readers.

#include <array>

#include "recorder/capture/service.hpp"
#include "recorder/program/runs_service.hpp"
#include "recorder/program/session_service.hpp"

namespace recorder {
namespace {

template <std::size_t N>
std::string_view pick(const std::array<std::string_view, N>& names, auto value) {
  return names[static_cast<std::size_t>(value)];
}

constexpr std::array<std::string_view, 2> kFinish = {"needsRestart", "notFinished"};
constexpr std::array<std::string_view, 2> kWhich = {"record", "pause"};
constexpr std::array<std::string_view, 4> kShortcutRefusal = {"notAShortcut", "needsAModifier", "theOtherOne",
                                                              "taken"};
constexpr std::array<std::string_view, 2> kGrant = {"screenRecording", "accessibility"};
constexpr std::array<std::string_view, 2> kReset = {"recordingUnderWay", "failed"};
constexpr std::array<std::string_view, 6> kRunStart = {"started", "accessibility", "recording",
                                                       "running", "gone",          "unsupported"};
constexpr std::array<std::string_view, 9> kCardPress = {"back", "next", "pause", "resume", "stop",
                                                        "open", "pick", "close", "escape"};

const json::Names kWhichNames{kWhich};
const json::Names kGrantNames{kGrant};
const json::Names kCardPressNames{kCardPress};

}  // namespace

namespace session {
std::string_view name_of(FinishRefusal refusal) { return pick(kFinish, refusal); }
std::string_view name_of(Which which) { return pick(kWhich, which); }
std::string_view name_of(ShortcutRefusal refusal) { return pick(kShortcutRefusal, refusal); }
json::Result<Which> read_which(json::Input& in) { return json::read_enum<Which, kWhichNames>(in); }
}  // namespace session

namespace capture {
std::string_view name_of(Grant grant) { return pick(kGrant, grant); }
std::string_view name_of(ResetRefusal refusal) { return pick(kReset, refusal); }
json::Result<Grant> read_grant(json::Input& in) { return json::read_enum<Grant, kGrantNames>(in); }
}  // namespace capture

namespace runs {
std::string_view name_of(RunStart start) { return pick(kRunStart, start); }
std::string_view name_of(CardPress press) { return pick(kCardPress, press); }
json::Result<CardPress> read_card_press(json::Input& in) { return json::read_enum<CardPress, kCardPressNames>(in); }
}  // namespace runs

}  // namespace recorder
