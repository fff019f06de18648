#include "vorsel/context_access.hpp"

#include <algorithm>
#include <stdexcept>

#include "embedded.hpp"
#include "json/value.hpp"

namespace vorsel {

namespace {

std::string kebab(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

[[noreturn]] void broken(const std::string& why) {
  throw std::runtime_error("the command list is broken: " + why);
}

const json::Value& command_list() {
  static const json::Value list = [] {
    auto text = embedded::text(vorsel_command_list, vorsel_command_list_end);
    json::Value v = json::Value::parse(text, nullptr, false);
    if (v.is_discarded() || !v.is_object()) broken("it is not a JSON object");
    return v;
  }();
  return list;
}

std::vector<std::string> strings(const json::Value& v, const char* what) {
  if (!v.is_array()) broken(std::string(what) + " is not a list");
  std::vector<std::string> out;
  for (const auto& s : v) {
    if (!s.is_string()) broken(std::string(what) + " holds a non-text");
    out.push_back(s.get<std::string>());
  }
  return out;
}

// A grant set's identifier: its windows joined by "+", which also gives the
// fixed order the sets are resolved in.
std::string set_id(const std::vector<std::string>& windows) {
  std::string id;
  for (const auto& w : windows) id += (id.empty() ? "" : "+") + w;
  return id;
}

GrantSet& set_for(std::map<std::string, GrantSet>& sets, const std::vector<std::string>& windows) {
  auto id = set_id(windows);
  auto [it, fresh] = sets.try_emplace(id);
  if (fresh) {
    it->second.identifier = id;
    it->second.windows = windows;
  }
  return it->second;
}

Permission allow_permission(std::string identifier, std::string command) {
  Permission p;
  p.identifier = std::move(identifier);
  p.commands_allowed.push_back(std::move(command));
  return p;
}

Permission deny_permission(std::string identifier, std::string command) {
  Permission p;
  p.identifier = std::move(identifier);
  p.commands_denied.push_back(std::move(command));
  return p;
}

void declare(PermissionManifest& manifest, Permission p) {
  auto id = p.identifier;
  if (!manifest.permissions.emplace(id, std::move(p)).second) broken("permission " + id + " is declared twice");
}

}  // namespace

std::string allow_identifier(std::string_view command) { return "allow-" + kebab(command); }
std::string deny_identifier(std::string_view command) { return "deny-" + kebab(command); }

std::vector<ListedCommand> listed_commands() {
  std::vector<ListedCommand> out;
  const auto& list = command_list();
  auto it = list.find("commands");
  if (it == list.end() || !it->is_array()) broken("it has no commands");
  for (const auto& c : *it) {
    if (!c.is_object() || !c.contains("name") || !c["name"].is_string()) broken("a command has no name");
    out.push_back(ListedCommand{c["name"].get<std::string>(), strings(c.value("windows", json::Value()), "windows")});
  }
  return out;
}

Access build_access() {
  Access access;
  auto& app = access.catalogue[std::string(kAppAclKey)];
  std::map<std::string, GrantSet> sets;

  for (const auto& command : listed_commands()) {
    declare(app, allow_permission(allow_identifier(command.name), command.name));
    declare(app, deny_permission(deny_identifier(command.name), command.name));
    for (const auto& window : command.windows) {
      set_for(sets, {window}).permissions.push_back(allow_identifier(command.name));
    }
  }

  const auto& list = command_list();
  auto shell = list.find("shell");
  if (shell == list.end() || !shell->is_array()) broken("it has no shell operations");
  for (const auto& op : *shell) {
    if (!op.is_object()) broken("a shell operation is not an object");
    auto name = op.value("name", std::string());
    auto key = op.value("manifest", std::string());
    auto allow = op.value("permission", std::string());
    if (name.empty() || key.empty() || allow.rfind("allow-", 0) != 0) broken("shell operation " + name + " is incomplete");
    auto& manifest = access.catalogue[key];
    declare(manifest, allow_permission(allow, name));
    declare(manifest, deny_permission("deny-" + allow.substr(6), name));
    auto grants = op.find("grants");
    if (grants == op.end() || !grants->is_array()) broken("shell operation " + name + " has no grants");
    for (const auto& windows : *grants) {
      set_for(sets, strings(windows, "a grant")).permissions.push_back(key + ":" + allow);
    }
  }

  // Resolve: sets one by one in their fixed order, permissions in the order listed.
  for (auto& [id, set] : sets) {
    for (const auto& identifier : set.permissions) {
      auto colon = identifier.rfind(':');
      std::string key = colon == std::string::npos ? std::string(kAppAclKey) : identifier.substr(0, colon);
      std::string local = colon == std::string::npos ? identifier : identifier.substr(colon + 1);
      auto manifest = access.catalogue.find(key);
      if (manifest == access.catalogue.end()) broken("no manifest " + key);
      auto permission = manifest->second.permissions.find(local);
      if (permission == manifest->second.permissions.end()) broken("no permission " + identifier);
      Grant grant{set.windows, {}, GrantOrigin::OwnPages};
      for (const auto& c : permission->second.commands_allowed) access.allowed[c].push_back(grant);
      for (const auto& c : permission->second.commands_denied) access.denied[c].push_back(grant);
    }
    access.grant_sets.push_back(std::move(set));
  }
  return access;
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

bool is_own_page(std::string_view origin) {
  auto request = platform::shell::parse_scheme_address(origin);
  return request && request->scheme == platform::shell::kAppScheme;
}

AccessCheck::AccessCheck(AccessTable allowed, AccessTable denied)
    : allowed_(std::move(allowed)), denied_(std::move(denied)) {}

bool AccessCheck::allows(std::string_view command, std::string_view window, std::string_view origin) const {
  auto key = std::string(command);
  if (denied_.count(key)) return false;
  auto row = allowed_.find(key);
  if (row == allowed_.end()) return false;
  // Every grant is for the program's own pages; a page from anywhere else
  // is refused whatever its window.
  if (!is_own_page(origin)) return false;
  for (const auto& grant : row->second) {
    if (std::find(grant.windows.begin(), grant.windows.end(), window) != grant.windows.end()) return true;
  }
  return false;
}

std::optional<std::string> AccessCheck::refuse(const platform::shell::Invoke& call) const {
  if (allows(call.command, call.window, call.origin)) return std::nullopt;
  return not_allowed_text(call.command);
}

}  // namespace vorsel
