#pragma once

// Which window's page may call which command. The grants are written down
// once, in the command list compiled into the program; the permission
// manifest and the access table follow from it when the context is built.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/access.hpp"

namespace vorsel {

// The key of the program's own permission manifest in the catalogue.
inline constexpr std::string_view kAppAclKey = "__app-acl__";

struct Permission {
  std::optional<std::uint64_t> version;
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<std::string>> scope_allowed;
  std::optional<std::vector<std::string>> scope_denied;
  std::optional<std::vector<std::string>> platforms;
};

struct PermissionManifest {
  std::optional<std::string> default_permission;
  std::map<std::string, Permission> permissions;  // by identifier
};

// The program's own pages, the one origin anything is granted to.
enum class GrantOrigin { OwnPages };

struct Grant {
  std::vector<std::string> windows;   // plain labels
  std::vector<std::string> webviews;  // always empty
  GrantOrigin origin = GrantOrigin::OwnPages;
};

// Rows by the bytes of the command name.
using AccessTable = std::map<std::string, std::vector<Grant>>;

struct GrantSet {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;  // "allow-x" or "<manifest>:allow-x"
};

struct Access {
  std::map<std::string, PermissionManifest> catalogue;  // "__app-acl__" first
  std::vector<GrantSet> grant_sets;
  AccessTable allowed;
  AccessTable denied;  // empty
  bool has_app_manifest = true;
};

// One command of the command list.
struct ListedCommand {
  std::string name;
  std::vector<std::string> windows;
};

// The command list compiled into the program, parsed.
std::vector<ListedCommand> listed_commands();

// "allow-add-text-step" for `add_text_step`.
std::string allow_identifier(std::string_view command);
std::string deny_identifier(std::string_view command);

// Builds the manifests, the grant sets and the resolved tables from the
// compiled-in command list. Throws when the list does not parse.
Access build_access();

// The check every page call passes: refused with "Command <name> not
// allowed by ACL" unless a grant of the call's row names the calling
// window and the page was served from the program's own pages.
class AccessCheck final : public platform::shell::AccessCheck {
 public:
  explicit AccessCheck(AccessTable allowed, AccessTable denied = {});
  std::optional<std::string> refuse(const platform::shell::Invoke& call) const override;
  bool allows(std::string_view command, std::string_view window, std::string_view origin) const;

 private:
  AccessTable allowed_;
  AccessTable denied_;
};

std::string not_allowed_text(std::string_view command);
// Whether `origin` is a page of the program's own scheme, in either form.
bool is_own_page(std::string_view origin);

}  // namespace vorsel
