#pragma once

// The one text face the program carries, linked in once: the regular face of
// Inter (OpenType). The simulated desktop draws its text with it and the
// sample values of step pictures are drawn with it too.

#include <string_view>

namespace platform {

// The face's bytes, for use in place: they live as long as the program.
std::string_view text_face_bytes();

}  // namespace platform
