#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "json/input.hpp"
#include "platform/system/system.hpp"

namespace platform::system {

namespace {

constexpr std::uint64_t kLargestPolicyFile = 1u << 20;

}  // namespace

std::string policy_file_path() {
  const char* chosen = std::getenv("QUELLMARK_POLICY_FILE");
  if (chosen && *chosen) return chosen;
  return "/etc/quellmark-vorsel/policy.json";
}

std::optional<StoredValue> read_policy_file_value(const std::string& file, std::string_view name) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(st.st_size) > kLargestPolicyFile) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream all;
  all << in.rdbuf();
  if (!in.good() && !in.eof()) return std::nullopt;
  const std::string text = all.str();
  if (text.size() > kLargestPolicyFile) return std::nullopt;

  // The whole file must be one object without a repeated name; the value
  // asked for is read from its own bytes.
  json::TextInput input(text);
  if (input.peek() != json::Kind::object || !input.begin_object()) return std::nullopt;
  std::set<std::string> seen;
  std::optional<StoredValue> found;
  for (;;) {
    auto key = input.next_key();
    if (!key) return std::nullopt;
    if (!*key) break;
    if (!seen.insert(**key).second) return std::nullopt;
    const bool wanted = **key == name;
    const json::Kind kind = input.peek();
    if (kind == json::Kind::string && wanted) {
      // An escaped unpaired surrogate fails the reading, and with it the file.
      auto value = input.take_string();
      if (!value) return std::nullopt;
      found = text_value(*value);
    } else if (kind == json::Kind::number && wanted) {
      auto number = input.take_number();
      if (!number) return std::nullopt;
      if (number->form == json::Number::Form::unsigned_integer && number->u <= 0xFFFFFFFFu) {
        found = dword_value(static_cast<std::uint32_t>(number->u));
      } else {
        found = StoredValue{ValueType::binary, {}};
      }
    } else {
      if (!input.skip()) return std::nullopt;
      if (wanted) found = StoredValue{ValueType::binary, {}};
    }
  }
  if (!input.finish()) return std::nullopt;
  return found;
}

}  // namespace platform::system
