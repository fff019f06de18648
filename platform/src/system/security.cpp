#include "platform/system/security.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace platform::system {

namespace {

constexpr std::uint32_t kReadData = 0x1;
constexpr std::uint32_t kWriteData = 0x2;
constexpr std::uint32_t kExecute = 0x20;
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericExecute = 0x20000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;
constexpr std::uint32_t kGenericRead = 0x80000000;

std::optional<std::uint32_t> right_of(std::string_view pair) {
  struct Named {
    std::string_view name;
    std::uint32_t rights;
  };
  static constexpr Named kNames[] = {
      {"FA", 0x1F01FF},   {"FR", 0x120089},    {"FW", 0x120116},     {"FX", 0x1200A0},
      {"GA", kGenericAll}, {"GR", kGenericRead}, {"GW", kGenericWrite}, {"GX", kGenericExecute},
  };
  for (const Named& n : kNames) {
    if (n.name == pair) return n.rights;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> rights_of(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    std::uint32_t value = 0;
    auto digits = text.substr(2);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  }
  if (text.size() % 2 != 0) return std::nullopt;
  std::uint32_t rights = 0;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    auto one = right_of(text.substr(i, 2));
    if (!one) return std::nullopt;
    rights |= *one;
  }
  return rights;
}

bool is_sid(std::string_view text) {
  static constexpr std::string_view kAliases[] = {"SY", "OW", "CO", "WD", "BA", "BU", "AU"};
  if (std::find(std::begin(kAliases), std::end(kAliases), text) != std::end(kAliases)) return true;
  if (!text.starts_with("S-1-")) return false;
  text.remove_prefix(4);
  int parts = 0;
  while (!text.empty()) {
    auto dash = text.find('-');
    auto part = text.substr(0, dash);
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    ++parts;
    if (dash == std::string_view::npos) break;
    text.remove_prefix(dash + 1);
    if (text.empty()) return false;
  }
  return parts >= 1;
}

std::optional<AccessEntry> entry_of(std::string_view text) {
  std::vector<std::string_view> fields;
  while (true) {
    auto semi = text.find(';');
    fields.push_back(text.substr(0, semi));
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
  if (fields.size() != 6) return std::nullopt;
  AccessEntry entry;
  if (fields[0] == "A") {
    entry.allow = true;
  } else if (fields[0] == "D") {
    entry.allow = false;
  } else {
    return std::nullopt;
  }
  std::string_view flags = fields[1];
  if (flags.size() % 2 != 0) return std::nullopt;
  for (std::size_t i = 0; i < flags.size(); i += 2) {
    std::string_view flag = flags.substr(i, 2);
    if (flag != "OI" && flag != "CI" && flag != "NP" && flag != "IO" && flag != "ID") return std::nullopt;
    entry.inheritance.emplace_back(flag);
  }
  auto rights = rights_of(fields[2]);
  if (!rights) return std::nullopt;
  entry.rights = *rights;
  // Object entries name types by GUID; the program writes none.
  if (!fields[3].empty() || !fields[4].empty() || !is_sid(fields[5])) return std::nullopt;
  entry.trustee = std::string(fields[5]);
  return entry;
}

}  // namespace

SddlConversion security_descriptor_from_sddl(std::string_view text) {
  SddlConversion failed{std::nullopt, kInvalidParameter};
  if (!text.starts_with("D:")) return failed;
  text.remove_prefix(2);
  SecurityDescriptor descriptor;
  while (!text.empty() && text.front() != '(') {
    if (text.starts_with("P")) {
      descriptor.protected_list = true;
      text.remove_prefix(1);
    } else if (text.starts_with("AI") || text.starts_with("AR")) {
      text.remove_prefix(2);
    } else {
      return failed;
    }
  }
  while (!text.empty()) {
    if (text.front() != '(') return failed;
    auto close = text.find(')');
    if (close == std::string_view::npos) return failed;
    auto entry = entry_of(text.substr(1, close - 1));
    if (!entry) return failed;
    descriptor.entries.push_back(std::move(*entry));
    text.remove_prefix(close + 1);
  }
  return SddlConversion{std::move(descriptor), 0};
}

std::string current_user_sid() { return "S-1-22-1-" + std::to_string(::getuid()); }

std::string private_sddl_text(bool folder) {
  std::string flags = folder ? "OICI" : "";
  return "D:P(A;" + flags + ";FA;;;" + current_user_sid() + ")(A;" + flags + ";FA;;;SY)";
}

mode_t mode_of(const SecurityDescriptor& descriptor, bool folder) {
  const std::string user = current_user_sid();
  mode_t allowed = 0;
  mode_t denied = 0;
  for (const AccessEntry& entry : descriptor.entries) {
    if (entry.trustee != user && entry.trustee != "OW") continue;
    // An entry only for what is inside a folder does not touch the folder.
    if (std::find(entry.inheritance.begin(), entry.inheritance.end(), "IO") != entry.inheritance.end()) continue;
    mode_t bits = 0;
    if (entry.rights & (kReadData | kGenericAll | kGenericRead)) bits |= S_IRUSR;
    if (entry.rights & (kWriteData | kGenericAll | kGenericWrite)) bits |= S_IWUSR;
    if (folder && (entry.rights & (kExecute | kGenericAll | kGenericExecute))) bits |= S_IXUSR;
    (entry.allow ? allowed : denied) |= bits;
  }
  return allowed & ~denied;
}

std::error_code apply_security_descriptor(const std::filesystem::path& path,
                                          const SecurityDescriptor& descriptor, bool folder) {
  if (::chmod(path.c_str(), mode_of(descriptor, folder)) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace platform::system
