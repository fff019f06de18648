#pragma once

#include <string_view>

namespace vorsel {

// The app's table of Settings sections, in the sidebar's order.
std::string_view settings_sections_text();

}  // namespace vorsel
