#include "vorsel/server/policy.hpp"

#include <atomic>
#include <mutex>

#include "contracts/measures.hpp"
#include "platform/system/system.hpp"

namespace vorsel::server {

namespace {

constexpr std::size_t kShortestValue = 2;
constexpr std::size_t kLongestValue = 65'536;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Up to the first NUL unit; none for an unpaired surrogate.
std::optional<std::string> strict_text_of_utf16(std::string_view bytes) {
  std::string padded(bytes);
  if (padded.size() % 2) padded += '\0';
  std::string out;
  const std::size_t units = padded.size() / 2;
  auto unit = [&padded](std::size_t k) {
    return static_cast<char16_t>(static_cast<unsigned char>(padded[2 * k]) |
                                 (static_cast<unsigned char>(padded[2 * k + 1]) << 8));
  };
  for (std::size_t k = 0; k < units; ++k) {
    char16_t u = unit(k);
    if (u == 0) break;
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (k + 1 >= units) return std::nullopt;
      char16_t low = unit(k + 1);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
      ++k;
      continue;
    }
    append_utf8(out, u);
  }
  return out;
}

std::optional<std::string> read_under(platform::system::Hive hive, std::string_view name) {
  auto value = platform::system::get().read_value(hive, platform::system::kPolicyKey, name);
  if (!value || value->type != platform::system::ValueType::sz) return std::nullopt;
  if (value->bytes.size() < kShortestValue || value->bytes.size() > kLongestValue) return std::nullopt;
  return strict_text_of_utf16(value->bytes);
}

MachinePolicy compute_policy() {
  MachinePolicy policy;
  if (auto text = read_policy_value("LibraryAddress")) policy.address = libclient::parse_server_address(*text);
  if (auto text = read_policy_value("LibraryFingerprint")) policy.fingerprint = libclient::parse_fingerprint(*text);
  if (auto text = read_policy_value("LibraryEnrollmentCode")) {
    policy.enrollment_code = libclient::parse_invitation_code(*text);
  }
  return policy;
}

std::mutex& policy_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::atomic<const MachinePolicy*>& policy_slot() {
  static std::atomic<const MachinePolicy*> slot{nullptr};
  return slot;
}

}  // namespace

std::optional<std::string> read_policy_value(std::string_view name) {
  auto text = read_under(platform::system::Hive::local_machine, name);
  if (!text) text = read_under(platform::system::Hive::current_user, name);
  if (!text) return std::nullopt;
  auto trimmed = contracts::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

const MachinePolicy& read_machine_policy() {
  if (const auto* policy = policy_slot().load(std::memory_order_acquire)) return *policy;
  std::lock_guard lock(policy_mutex());
  if (const auto* policy = policy_slot().load(std::memory_order_relaxed)) return *policy;
  // Kept until exit: readers hold references to it without a lock.
  const auto* policy = new MachinePolicy(compute_policy());
  policy_slot().store(policy, std::memory_order_release);
  return *policy;
}

void reset_machine_policy_for_tests() {
  std::lock_guard lock(policy_mutex());
  // The old record stays alive: a reference to it may still be held.
  policy_slot().store(nullptr, std::memory_order_release);
}

bool policy_names(const MachinePolicy& policy, const libclient::ServerAddress& address) {
  return policy.address && policy.address->host == address.host && policy.address->port == address.port;
}

}  // namespace vorsel::server
