#include "vorsel/server/join_link.hpp"

#include <mutex>
#include <utility>

#include "libclient/codes.hpp"
#include "platform/runtime.hpp"
#include "recorder/program/program.hpp"
#include "recorder/settings/service.hpp"

namespace vorsel::server {

namespace {

struct OpenedLink {
  std::mutex mutex;
  std::optional<libclient::JoinLink> link;
};
OpenedLink& opened_link() {
  static auto* slot = new OpenedLink();
  return *slot;
}

}  // namespace

void hold_opened_join_link(recorder::dispatch::AppHandle app, libclient::JoinLink link,
                           recorder::settings::Service* settings) {
  {
    std::lock_guard lock(opened_link().mutex);
    opened_link().link = std::move(link);
  }
  (void)recorder::startup::call_owner(settings, [&](recorder::settings::Service& s) {
    if (s.find_settings_section("library")) {
      s.open_settings_at(app, "library");
    } else {
      s.show_settings_window(app);
    }
  });
  if (!app.shell) return;
  platform::process_runtime().spawn(
      [shell = app.shell] { (void)shell->emit_to("settings", "settings://join-link", json::Value()); });
}

std::optional<json::Value> take_opened_join_link() {
  std::optional<libclient::JoinLink> taken;
  {
    std::lock_guard lock(opened_link().mutex);
    taken = std::exchange(opened_link().link, std::nullopt);
  }
  if (!taken) return std::nullopt;
  json::Value answer = json::Value::object();
  answer["address"] = libclient::format_server_address(taken->address);
  answer["code"] = taken->code ? json::Value(libclient::format_invitation_code(*taken->code)) : json::Value(nullptr);
  return answer;
}

bool is_join_link(std::string_view argument) { return libclient::parse_join_link(argument).has_value(); }

void open_join_link(recorder::dispatch::AppHandle app, const std::string& argument,
                    recorder::settings::Service* settings) {
  if (auto link = libclient::parse_join_link(argument)) hold_opened_join_link(app, std::move(*link), settings);
}

}  // namespace vorsel::server
