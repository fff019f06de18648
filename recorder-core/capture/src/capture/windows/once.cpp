#include "recorder/capture/windows/once.hpp"

namespace recorder::capture::windows {

bool register_outline_class(std::string_view) {
  static const bool registered = true;
  return registered;
}

void keep_mta_alive() {
  static const bool kept = true;
  (void)kept;
}

}  // namespace recorder::capture::windows
