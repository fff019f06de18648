#include "recorder/capture/targets/commands.hpp"

#include <algorithm>

#include "platform/desktop/desktop.hpp"
#include "recorder/capture/targets/icons.hpp"
#include "recorder/capture/targets/previews.hpp"
#include "recorder/capture/thumbnail/table.hpp"
#include "recorder/capture/windows/identity.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "recorder/program/capture_side.hpp"

namespace recorder::capture::targets {

answers::CurrentTarget describe_current_target(const Targets& targets, const IconSource& icons) {
  Desktop& desk = targets.desktop();
  answers::CurrentTarget answer;
  ChosenTarget chosen = targets.copy_chosen_target();
  if (targets.screen_only()) {
    chosen.kind = TargetKind::screen;
    chosen.display.reset();
    answer.screenOnly = true;
  }
  answer.kind = chosen.kind;
  const LiveTarget live = resolve_chosen_target(desk, chosen);
  if (const auto* gone = std::get_if<LiveTarget::Gone>(&live.value)) answer.unready = unready_word(gone->reason);

  switch (chosen.kind) {
    case TargetKind::screen: {
      const auto summaries = displays::list_display_summaries(desk);
      answer.displays = summaries.size();
      if (!chosen.display || summaries.size() < 2 || answer.unready) break;
      const auto list = displays::list_displays(desk);
      const auto index = find_remembered_display(list, *chosen.display);
      if (!index) break;
      auto summary = std::find_if(summaries.begin(), summaries.end(),
                                  [&](const displays::DisplaySummary& s) { return s.identity == list[*index].identity; });
      if (summary == summaries.end()) break;
      const auto i = static_cast<std::size_t>(summary - summaries.begin());
      const auto names = displays::name_display_summaries(summaries);
      answer.name = names[i];
      answer.sub = display_subtitles(names)[i];
      answer.display = displays::display_key(summary->identity).full;
      break;
    }
    case TargetKind::app: {
      if (!chosen.app) break;
      answer.name = chosen.app->name;
      if (auto pid = find_running_app(desk, *chosen.app)) {
        answer.pid = static_cast<std::int32_t>(*pid);
        if (auto running = windows::app_of_running_process(desk, static_cast<std::int32_t>(*pid))) {
          answer.name = running->name;
        }
      }
      break;
    }
    case TargetKind::window: {
      if (!chosen.window || answer.unready) break;
      const auto& w = *chosen.window;
      answer.window = w.id;
      answer.pid = static_cast<std::int32_t>(w.pid);
      if (desk.window_exists(w.id)) answer.name = clean_window_title(windows::window_title(desk, w.id));
      if (auto running = windows::app_of_running_process(desk, static_cast<std::int32_t>(w.pid))) {
        answer.app = running->name;
      }
      break;
    }
  }
  if (chosen.kind != TargetKind::screen && answer.pid && *answer.pid >= 1) {
    answer.icon = icons.icon_url_of_process(static_cast<std::uint32_t>(*answer.pid));
  }
  return answer;
}

answers::CurrentTarget describe_chosen_target_only(const ChosenTarget& chosen) {
  answers::CurrentTarget answer;
  answer.kind = chosen.kind;
  if (chosen.kind == TargetKind::app) {
    if (chosen.app) answer.name = chosen.app->name;
    answer.unready = unready_word(chosen.app ? UnreadyReason::appNotOpen : UnreadyReason::noApp);
  } else if (chosen.kind == TargetKind::window) {
    answer.unready = unready_word(chosen.window ? UnreadyReason::windowClosed : UnreadyReason::noWindow);
  }
  return answer;
}

json::Ordered TargetCommands::fallback() {
  return answers::build_message(describe_chosen_target_only(targets_.copy_chosen_target()));
}

json::Ordered TargetCommands::current_target() {
  try {
    return answers::build_message(describe_current_target(targets_, icons_));
  } catch (...) {
    return fallback();
  }
}

json::Ordered TargetCommands::recording_targets() {
  try {
    TargetList list = list_targets(targets_.desktop());
    auto addresses = icons_.app_icon_addresses(list);
    for (std::size_t i = 0; i < list.answer.apps.size() && i < addresses.size(); ++i) {
      list.answer.apps[i].icon = std::move(addresses[i]);
    }
    return answers::build_message(list.answer);
  } catch (...) {
    return answers::build_message(answers::RecordingTargets{});
  }
}

json::Ordered TargetCommands::switch_target(TargetKind kind) {
  try {
    (void)targets_.switch_chosen_kind(kind);
    return answers::build_message(describe_current_target(targets_, icons_));
  } catch (...) {
    return fallback();
  }
}

std::optional<json::Ordered> TargetCommands::choose_target(const Pick& pick) {
  try {
    const TargetList list = list_targets(targets_.desktop());
    if (targets_.apply_pick(pick, list.pick_list()) == Change::refused) return std::nullopt;
    return answers::build_message(describe_current_target(targets_, icons_));
  } catch (...) {
    return std::nullopt;
  }
}

json::Value TargetCommands::capture_readiness() {
  const auto read = targets_.session().read_readiness_latch();
  return json::Value{{"status", read.restart ? "needsRestart" : "ready"}};
}

Outcome<TargetView, Failed> TargetService::choose_target(AppHandle, Pick pick) {
  auto answer = commands_.choose_target(pick);
  if (!answer) return Failed{};
  return std::move(*answer);
}

}  // namespace recorder::capture::targets

namespace recorder::capture::targets {

void TargetService::send_display_preview(AppHandle app, Channel on_picture) {
  if (on_picture) send_display_previews(app, thumbnail::thumbnail_table(), *on_picture);
}

void TargetService::send_window_preview(AppHandle, std::vector<std::uint32_t> windows, Channel on_picture) {
  if (on_picture) send_window_previews(windows, thumbnail::thumbnail_table(), *on_picture);
}

TargetCommands& target_commands() {
  static TargetCommands& commands = *new TargetCommands(
      targets(), icon_source([]() -> const Desktop& { return platform::desktop::get(); }, thumbnail::thumbnail_table()));
  return commands;
}

}  // namespace recorder::capture::targets
