#pragma once

// A picture of a window as the display shows it, kept as a PNG file for a
// person to look at: in VORSEL_E2E_PICTURES, else e2e-pictures in the
// folder the test runs in.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/gtk/testing.hpp"

namespace vorsel::e2e {

inline std::filesystem::path pictures_folder() {
  const char* chosen = std::getenv("VORSEL_E2E_PICTURES");
  return chosen ? std::filesystem::path(chosen) : std::filesystem::current_path() / "e2e-pictures";
}

// The file written as `name`.png (empty when the window could not be read or
// the file not written), and whether the picture holds more than one colour.
inline std::pair<std::filesystem::path, bool> keep_window_picture(platform::shell::Shell& shell, const std::string& label,
                                                                  const std::string& name) {
  auto picture = platform::shell::gtk::testing::window_picture(shell, label);
  if (!picture || picture->width == 0 || picture->height == 0) return {{}, false};
  bool varied = false;
  for (std::size_t i = 4; i < picture->rgba.size() && !varied; i += 4) {
    varied = !std::equal(picture->rgba.begin(), picture->rgba.begin() + 3, picture->rgba.begin() + i);
  }
  std::error_code ec;
  std::filesystem::create_directories(pictures_folder(), ec);
  const auto file = pictures_folder() / (name + ".png");
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(picture->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, picture->width,
                                               picture->height, picture->width * 4, nullptr, nullptr);
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return {saved ? file : std::filesystem::path(), varied};
}

}  // namespace vorsel::e2e
