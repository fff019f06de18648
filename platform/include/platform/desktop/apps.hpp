#pragma once

// Installed apps, their desktop entries and icons, and launching them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::desktop {

// A row of the system's list of installed programs, texts as the list
// gives them.
struct InstalledProgram {
  std::string id{};
  std::string name{};
  std::string display_icon{};
  std::string install_location{};
  friend bool operator==(const InstalledProgram&, const InstalledProgram&) = default;
};

// A desktop entry (a shortcut) read from its file.
struct DesktopEntry {
  std::optional<std::string> id{};  // with ".desktop"
  std::string name{};
  std::string program{};
  std::string arguments{};
  friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

// 32-bit pixels top-down as the system gives them: without alpha,
// premultiplied or straight. The caller checks the size and mends alpha.
struct IconBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bgra{};
};

}  // namespace platform::desktop
