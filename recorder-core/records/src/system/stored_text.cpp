#include "recorder/records/system/stored_text.hpp"

#include "contracts/measures.hpp"

namespace recorder::system {

std::optional<std::string> read_registry_string(platform::system::Hive hive, std::string_view key,
                                                std::string_view name) {
  if (!platform::system::installed()) return std::nullopt;
  auto value = platform::system::get().read_value(hive, key, name);
  if (!value || value->type != platform::system::ValueType::sz) return std::nullopt;
  std::string text = platform::system::text_of_utf16(value->bytes);
  text.resize(std::min(text.size(), text.find('\0')));
  if (contracts::trim_white_space(text).empty()) return std::nullopt;
  return text;
}

}  // namespace recorder::system
