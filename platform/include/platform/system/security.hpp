#pragma once

// Access lists in the text form the program was first written with
// ("D:P(A;OICI;FA;;;<user>)(A;OICI;FA;;;SY)"), and what they come to on
// this system's file modes. Only the discretionary list is read; entries
// for anybody but the current user (and the local system account, which
// has every access here anyway) give nothing, so a list never opens a file
// wider than the user.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform::system {

// The system's error code for text it cannot read.
inline constexpr std::uint32_t kInvalidParameter = 87;

struct AccessEntry {
  bool allow = true;           // A, else D
  std::vector<std::string> inheritance;  // OI, CI, NP, IO, ID
  std::uint32_t rights = 0;   // FA, FR, FW, FX, GA, GR, GW, GX or a number
  std::string trustee;        // a SID (S-1-…) or an alias such as SY
};

struct SecurityDescriptor {
  bool protected_list = false;  // P: nothing is inherited from the parent
  std::vector<AccessEntry> entries;
};

// Either a descriptor or the system's error code.
struct SddlConversion {
  std::optional<SecurityDescriptor> descriptor;
  std::uint32_t error = 0;
};

SddlConversion security_descriptor_from_sddl(std::string_view text);

// The current user as a SID: S-1-22-1-<uid>, the form Unix users take in
// that notation.
std::string current_user_sid();

// The private list for the program's folders (inherited by their content)
// or files: full access for the user and the local system account only.
std::string private_sddl_text(bool folder);

// The mode bits the list gives the owner (0700 at most for a folder, 0600
// for a file); nobody else gets any.
mode_t mode_of(const SecurityDescriptor& descriptor, bool folder);

// chmod to that mode.
std::error_code apply_security_descriptor(const std::filesystem::path& path,
                                          const SecurityDescriptor& descriptor, bool folder);

}  // namespace platform::system
