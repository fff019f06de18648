#include "platform/font.hpp"

#include "platform/embed.hpp"

VORSEL_DECLARE_EMBEDDED(text_face);

namespace platform {

std::string_view text_face_bytes() { return VORSEL_EMBEDDED(text_face); }

}  // namespace platform
