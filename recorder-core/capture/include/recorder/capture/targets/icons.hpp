#pragma once

// App icons: one 64 by 64 picture per app identity, centred on a clear
// canvas, published for the pages, encoded for a guide or turned into a
// data URL for the run card. Every failure gives none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/apps.hpp"
#include "platform/desktop/desktop.hpp"
#include "recorder/capture/targets/commands.hpp"
#include "recorder/capture/thumbnail/table.hpp"
#include "recorder/records/capture/picture.hpp"

namespace recorder::capture::targets {

inline constexpr std::uint32_t kIconSide = 64;

// The desktop's top-down BGRA bitmap as a 64 by 64 RGBA picture: alpha
// mended, fitted inside and centred. None for a side outside 1..1024 or
// too few bytes.
std::optional<RgbaPicture> icon_picture_of_bitmap(const platform::desktop::IconBitmap& bitmap);
// The desktop never follows a URI or a network path for it: an identity
// with "\" or "/" is a program path, anything else an app id.
std::optional<RgbaPicture> shell_item_picture(const platform::desktop::Desktop& desktop, std::string_view identity);
RgbaPicture zoom_icon_to_content(RgbaPicture picture);
std::optional<std::string> app_icon_webp(const platform::desktop::Desktop& desktop, std::string_view identity);
std::optional<std::string> app_icon_data_url(const platform::desktop::Desktop& desktop, std::string_view identity);
// The table keeps one process icon at a time; the later insert wins.
std::optional<std::string> icon_url_of_process(const platform::desktop::Desktop& desktop,
                                               thumbnail::ThumbnailTable& table, std::uint32_t pid);

// The icons of the target commands over a desktop and a table.
IconSource icon_source(std::function<const platform::desktop::Desktop&()> desktop, thumbnail::ThumbnailTable& table);

}  // namespace recorder::capture::targets
