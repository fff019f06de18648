#pragma once

// How the program spells bytes as text: every random id, and the folder and
// file names made from them.

#include <cstdint>
#include <span>
#include <string>

namespace recorder::text {

// Appends two lower-case hexadecimal digits per byte, in order (0x0A gives
// "0a"); no bytes append nothing.
void push_hex_lower(std::string& text, std::span<const std::uint8_t> bytes);

}  // namespace recorder::text
