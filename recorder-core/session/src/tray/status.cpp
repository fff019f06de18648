#include "recorder/session/tray/status.hpp"

#include <vector>

#include "recorder/records/words/kept.hpp"

namespace recorder::tray {

namespace {

using words::UiLanguage;

std::string steps_text(std::uint64_t count, UiLanguage language) {
  if (count == 0) return words::look_up_word("tray.noStepsYet", language);
  return words::look_up_counted_word("tray.steps", count, language);
}

std::string_view end_word_key(manifest::EndReason reason) {
  using manifest::EndReason;
  switch (reason) {
    case EndReason::stepCeiling: return "tray.endSteps";
    case EndReason::sizeCeiling: return "tray.endSize";
    case EndReason::diskFull: return "tray.endDiskFull";
    case EndReason::captureLost: return "tray.endCaptureLost";
    case EndReason::fellBehind: return "tray.endFellBehind";
    case EndReason::appNotResponding: return "tray.endNotResponding";
    case EndReason::saveFailed: return "tray.endSaveFailed";
    case EndReason::screenshotsFailing: return "tray.endScreenshots";
    case EndReason::captureNotAllowed: return "tray.endNotAllowed";
    case EndReason::windowClosed: return "tray.endWindowClosed";
    case EndReason::appQuit: return "tray.endAppQuit";
    case EndReason::displayDisconnected: return "tray.endDisplay";
    case EndReason::recaptured: return "tray.endRecaptured";
    case EndReason::interrupted: return "tray.endInterrupted";
    case EndReason::other: break;
  }
  return "tray.endOther";
}

using manifest::DropReason;
using manifest::EndReason;

std::uint64_t lost_by(const TrayView& view, DropReason reason) {
  return view.dropped_by[static_cast<std::size_t>(reason)];
}

constexpr std::string_view kLostWordKeys[] = {
    "tray.lostBehind",  "tray.lostNoScreenshot", "tray.lostNotMasked",   "tray.lostMaskingBehind",
    "tray.lostNotSaved", "tray.lostAfterStop",   "tray.lostNotAllowed", "tray.lostAsAdministrator"};

// The drop reasons an end word says already.
bool told_by_end(std::optional<EndReason> end, DropReason reason) {
  if (!end) return false;
  switch (*end) {
    case EndReason::screenshotsFailing:
      return reason == DropReason::noScreenshot || reason == DropReason::notRedacted;
    case EndReason::fellBehind:
      return reason == DropReason::behind;
    case EndReason::diskFull:
    case EndReason::saveFailed:
      return reason == DropReason::notSaved;
    case EndReason::captureNotAllowed:
      return reason == DropReason::notAllowed;
    default:
      return false;
  }
}

}  // namespace

std::string end_word(const TrayView& view, EndReason reason, UiLanguage language) {
  std::string_view key = end_word_key(reason);
  if (reason == EndReason::screenshotsFailing && lost_by(view, DropReason::notRedacted) > 0) {
    key = lost_by(view, DropReason::noScreenshot) > 0 ? "tray.endNotTakenOrMasked" : "tray.endNotMasked";
  }
  std::string text = words::look_up_word(key, language);
  if (reason == EndReason::diskFull) text = words::capitalize_first_letter(text);
  return text;
}

std::string loss_text(const TrayView& view, UiLanguage language) {
  if (view.dropped == 0) return {};
  const std::string lost = words::look_up_counted_word("tray.clicksLost", view.dropped, language);
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < view.dropped_by.size(); ++i) {
    if (view.dropped_by[i] > 0 && !told_by_end(view.ended_because, static_cast<DropReason>(i))) shown.push_back(i);
  }
  if (shown.empty()) return lost;
  std::string reasons;
  for (const auto i : shown) {
    std::string reason = words::look_up_word(kLostWordKeys[i], language);
    // One reason for every lost click needs no count of its own.
    if (shown.size() > 1 || view.dropped_by[i] != view.dropped) {
      reason = words::look_up_word("tray.lostReason", language,
                                   {{"reason", reason}, {"count", std::to_string(view.dropped_by[i])}});
    }
    if (!reasons.empty()) reasons += ", ";
    reasons += reason;
  }
  return words::look_up_word("tray.lostReasons", language, {{"lost", lost}, {"reasons", reasons}});
}

namespace {

// The kept words, looked up once in the language of their first use.
words::KeptWord counting_line{"tray.countingLine"};
words::KeptWord waiting_line{"tray.waitingLine"};
words::KeptWord unreadable_line{"tray.unreadable"};
words::KeptWord no_panel_line{"tray.noPanel"};

// The UTF-16 length of the character that starts with this byte.
std::size_t utf16_units(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

TrayView tray_view_of(const json::Value& view) {
  TrayView out;
  if (!view.is_object()) return out;
  auto state = view.find("state");
  if (state != view.end() && state->is_object()) {
    const std::string phase = state->value("phase", std::string());
    out.phase = phase == "recording" ? Phase::recording : phase == "stopped" ? Phase::stopped : Phase::idle;
    out.paused = state->value("paused", false);
    auto count = state->find("stepCount");
    if (count != state->end() && count->is_number_unsigned()) out.step_count = count->get<std::uint64_t>();
  }
  out.waiting_for_system = view.value("waitingForMacos", false);
  auto damaged = view.find("damaged");
  out.damaged = damaged != view.end() && !damaged->is_null();
  auto dropped = view.find("droppedClicks");
  if (dropped != view.end() && dropped->is_number_unsigned()) out.dropped = dropped->get<std::uint64_t>();
  auto by = view.find("droppedBy");
  if (by != view.end() && by->is_object()) {
    for (std::size_t i = 0; i < out.dropped_by.size(); ++i) {
      auto count = by->find(std::string(manifest::name_of(static_cast<DropReason>(i))));
      if (count != by->end() && count->is_number_unsigned()) out.dropped_by[i] = count->get<std::uint64_t>();
    }
  }
  auto finishing = view.find("finishing");
  if (finishing != view.end() && finishing->is_object()) out.finishing_left = finishing->value("left", std::uint64_t{0});
  auto ended = view.find("endedBecause");
  if (ended != view.end() && ended->is_string()) {
    const auto& name = ended->get_ref<const std::string&>();
    for (int i = 0; i <= static_cast<int>(manifest::EndReason::other); ++i) {
      if (manifest::name_of(static_cast<manifest::EndReason>(i)) == name) out.ended_because = manifest::EndReason(i);
    }
  }
  return out;
}

std::string join_status(std::string_view a, std::string_view b) {
  std::string out(a);
  out += a.ends_with('.') ? " " : ". ";
  out += b;
  return out;
}

std::string tray_status_text(const TrayView& view, const std::optional<std::string>& refusal, bool panel_made,
                             bool start_under_way, UiLanguage language) {
  std::string text;
  const std::string steps = steps_text(view.step_count, language);
  if (view.phase == Phase::idle) {
    if (start_under_way) {
      text = counting_line.text();
    } else if (refusal) {
      text = words::look_up_word("tray.couldNotStart", language, {{"refusal", *refusal}});
    } else {
      text = words::look_up_word("tray.notRecording", language);
    }
  } else if (view.phase == Phase::recording) {
    if (view.finishing_left) {
      text = words::look_up_counted_word("tray.finishing", *view.finishing_left, language);
    } else if (view.paused) {
      text = words::look_up_word("tray.paused", language, {{"steps", steps}});
    } else if (view.waiting_for_system) {
      text = words::look_up_word("tray.waiting", language, {{"waiting", waiting_line.text()}, {"steps", steps}});
    } else {
      text = words::look_up_word("tray.recording", language, {{"steps", steps}});
    }
  } else {
    text = words::look_up_word("tray.stopped", language, {{"steps", steps}});
    if (view.damaged) {
      text += ". " + unreadable_line.text();
    } else if (view.ended_because) {
      text += ". " + end_word(view, *view.ended_because, language);
    }
    if (refusal) text = join_status(text, words::look_up_word("tray.couldNotStart", language, {{"refusal", *refusal}}));
  }
  if (view.phase != Phase::idle) {
    if (auto lost = loss_text(view, language); !lost.empty()) text = join_status(text, lost);
  }
  if (!panel_made) text = join_status(text, no_panel_line.text());
  return text;
}

std::string tray_tooltip_text(std::string_view status) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < status.size(); i += utf8_length(static_cast<unsigned char>(status[i]))) {
    units += utf16_units(static_cast<unsigned char>(status[i]));
  }
  if (units < 128) return std::string(status);
  std::size_t kept_end = 0;
  std::optional<std::size_t> last_space;
  units = 0;
  for (std::size_t i = 0; i < status.size();) {
    const auto lead = static_cast<unsigned char>(status[i]);
    if (units + utf16_units(lead) > 126) break;
    units += utf16_units(lead);
    if (status[i] == ' ') last_space = i;
    i += utf8_length(lead);
    kept_end = std::min(i, status.size());
  }
  std::string out(status.substr(0, last_space.value_or(kept_end)));
  while (!out.empty() && (out.back() == ',' || out.back() == '.' || out.back() == ' ' || out.back() == ':' ||
                          out.back() == ';')) {
    out.pop_back();
  }
  return out + "…";
}

bool refusal_shown(Phase phase, bool made_while_stopped) {
  return (phase == Phase::idle && !made_while_stopped) || (phase == Phase::stopped && made_while_stopped);
}

std::string tray_title_text(Phase phase, std::uint64_t step_count) {
  return phase == Phase::recording ? std::to_string(step_count) : std::string();
}

}  // namespace recorder::tray
