#pragma once

// The record tab's target commands: the target in force with why it cannot
// be recorded now, the lists to choose from, a pick, a change of kind, and
// whether a recording may start at all. Every answer keeps its keys in the
// declared order. A body that throws answers a fallback that asks the
// system nothing, except the readiness, whose call then fails.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "recorder/capture/answers/targets.hpp"
#include "recorder/capture/service.hpp"
#include "recorder/capture/targets/chosen.hpp"
#include "recorder/capture/targets/list.hpp"
#include "recorder/records/capture/picture.hpp"

namespace recorder::capture::targets {

// Where app pictures come from: the address of a process's icon, and the
// addresses of one picture per listed app (none where there is none).
struct IconSource {
  std::function<std::optional<std::string>(std::uint32_t pid)> icon_url_of_process = [](std::uint32_t) {
    return std::optional<std::string>();
  };
  std::function<std::vector<std::optional<std::string>>(const TargetList& list)> app_icon_addresses =
      [](const TargetList& list) { return std::vector<std::optional<std::string>>(list.answer.apps.size()); };
};

answers::CurrentTarget describe_current_target(const Targets& targets, const IconSource& icons);
answers::CurrentTarget describe_chosen_target_only(const ChosenTarget& chosen);

class TargetCommands {
 public:
  explicit TargetCommands(Targets& targets, IconSource icons = {}) : targets_(targets), icons_(std::move(icons)) {}

  json::Ordered current_target();
  json::Ordered recording_targets();
  json::Ordered switch_target(TargetKind kind);
  // None: the refusal "gone".
  std::optional<json::Ordered> choose_target(const Pick& pick);
  json::Value capture_readiness();

 private:
  json::Ordered fallback();
  Targets& targets_;
  IconSource icons_;
};

// The capture commands this side answers; the rest stay with their owners.
class TargetService : public Service {
 public:
  explicit TargetService(TargetCommands& commands) : commands_(commands) {}
  Readiness capture_readiness(AppHandle) override { return commands_.capture_readiness(); }
  TargetLists recording_targets(AppHandle) override { return commands_.recording_targets(); }
  TargetView current_target(AppHandle) override { return commands_.current_target(); }
  Outcome<TargetView, Failed> choose_target(AppHandle, Pick pick) override;
  TargetView switch_target(AppHandle, TargetKind kind) override { return commands_.switch_target(kind); }
  // Over the process's thumbnail table and the installed desktop.
  void send_display_preview(AppHandle app, Channel on_picture) override;
  void send_window_preview(AppHandle app, std::vector<std::uint32_t> windows, Channel on_picture) override;

 private:
  TargetCommands& commands_;
};

}  // namespace recorder::capture::targets

namespace recorder::capture::targets {
// The program's, over `targets()`; the program's capture service answers
// the target commands through them.
TargetCommands& target_commands();
}  // namespace recorder::capture::targets
