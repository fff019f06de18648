#pragma once

// Bytes linked into the program by vorsel_embed() in CMake.
//
//   VORSEL_DECLARE_EMBEDDED(os_words);           // at namespace scope
//   std::string_view text = VORSEL_EMBEDDED(os_words);
//
// The bytes are followed by one zero byte that the view does not count.

#include <string_view>

#define VORSEL_DECLARE_EMBEDDED(name)                          \
  extern "C" const char vorsel_embed_##name##_begin[];         \
  extern "C" const char vorsel_embed_##name##_end[]

#define VORSEL_EMBEDDED(name)                                  \
  std::string_view(vorsel_embed_##name##_begin,                \
                   static_cast<std::size_t>(vorsel_embed_##name##_end - vorsel_embed_##name##_begin))
