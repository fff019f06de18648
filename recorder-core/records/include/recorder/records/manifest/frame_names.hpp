#pragma once

// The names of a recording's picture files. A plain frame name is "step-",
// one or more ASCII digits and ".webp"; a covered one puts "-covered-" and a
// cover number (an unsigned 32-bit number in canonical decimal) before
// ".webp". Names are compared byte for byte: "Step-1.webp" is no frame name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace recorder::manifest {

bool is_plain_frame_name(std::string_view name);

// A plain or a covered frame name.
bool is_frame_name(std::string_view name);

struct CoveredFrame {
  std::string plain;  // the plain frame it covers: "step-" + the same digits + ".webp"
  std::uint32_t cover = 0;
  bool operator==(const CoveredFrame&) const = default;
};

// The plain frame and cover number of a covered frame name; none for any
// other name, plain names included. Only a name that is exactly the one
// built back from its parts is taken, so signs and leading zeros in the
// cover number are refused.
std::optional<CoveredFrame> parse_covered_frame_name(std::string_view name);

// The covered name of a plain frame name with cover number `cover`.
std::string covered_frame_name(std::string_view plain, std::uint32_t cover);

}  // namespace recorder::manifest
