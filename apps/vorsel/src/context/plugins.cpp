#include <string>

#include "vorsel/context.hpp"

#ifndef VORSEL_UPDATE_PUBKEY
#error "VORSEL_UPDATE_PUBKEY must name the update-signing public key"
#endif

namespace vorsel {

std::string_view update_public_key() { return VORSEL_UPDATE_PUBKEY; }

json::Ordered built_plugin_settings() {
  json::Ordered settings = json::Ordered::object();
  settings["deep-link"] = {{"desktop", {{"schemes", json::Ordered::array({"quellmark-vorsel"})}}}};
  json::Ordered updater = json::Ordered::object();
  updater["endpoints"] = json::Ordered::array();
  updater["pubkey"] = std::string(update_public_key());
  updater["windows"] = {{"installMode", "passive"}};
  settings["updater"] = std::move(updater);
  return settings;
}

void set_updater_endpoint(json::Ordered& plugins, const std::optional<std::string>& address, bool insecure) {
  if (!address || !plugins.is_object()) return;
  auto it = plugins.find("updater");
  if (it == plugins.end() || !it->is_object()) return;
  (*it)["endpoints"] = json::Ordered::array({*address});
  (*it)["dangerousInsecureTransportProtocol"] = insecure;
}

}  // namespace vorsel
