#pragma once

// The small picture a list shows beside a step, made from the step's own.

#include <optional>
#include <string>
#include <string_view>

namespace recorder::tables {

// The width of the picture a list shows beside a step: twice the list's
// 72 points, for a display at twice the scale.
inline constexpr int kListPictureWidth = 192;

// Whether a picture address's query holds "size=list".
bool asks_list_size(std::string_view query);

// The WebP picture decoded straight to `kListPictureWidth` pixels wide and
// encoded again; none when it is no wider already or does not decode. The
// library's covers are served at this size too.
std::optional<std::string> list_picture_of(const std::string& webp);

}  // namespace recorder::tables
