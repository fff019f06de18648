#include "x11_desktop.hpp"

namespace platform::desktop::x11 {

std::optional<IconBitmap> X11Desktop::app_icon(std::string_view, std::uint32_t) const { return std::nullopt; }

}  // namespace platform::desktop::x11
