#include "testkit/case_name.hpp"

namespace testkit {

std::string case_name(std::string_view description) {
  std::string name;
  bool gap = false;
  for (const char c : description) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!kept) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '_';
    gap = false;
    name += c;
  }
  return name;
}

}  // namespace testkit
