#include "x11_desktop.hpp"

namespace platform::desktop::x11 {

ProcessState X11Desktop::process_state(std::uint32_t) const { return ProcessState::ended; }
std::optional<std::string> X11Desktop::process_image_path(std::uint32_t) const { return std::nullopt; }
std::optional<std::string> X11Desktop::process_app_id(std::uint32_t) const { return std::nullopt; }
Result<std::uint32_t, IntegrityError> X11Desktop::process_integrity(std::uint32_t) const {
  return IntegrityError::cannot_open;
}

}  // namespace platform::desktop::x11
